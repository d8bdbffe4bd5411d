// The logo decoder: PNG and JPEG only, the size read before decoding, the picture decoded to the
// rows' size. The image bombs are real files made here: a few kilobytes that unpack to
// hundreds of megabytes.

#include "feed/LogoImage.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) {
        qFatal("cannot write %s: %s", format, qPrintable(writer.errorString()));
    }
    return bytes;
}

QImage picture(int width, int height, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(width, height, format);
    image.fill(QColor(30, 120, 200));
    return image;
}

QByteArray svg(int side)
{
    return u"<svg xmlns='http://www.w3.org/2000/svg' width='%1' height='%1'><rect width='%1' "
           u"height='%1' fill='red'/></svg>"_s.arg(side)
               .toUtf8();
}

//! Whether an image plugin whose file name holds name is mapped into this process.
bool pluginLoaded(const QByteArray &name)
{
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly)) {
        return false;
    }
    return maps.readAll().contains("imageformats/libq" + name);
}

} // namespace

class TestLogoImage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // First: the data of the others writes images, and writing loads every image plugin.
    void otherFormatsLoadNoPlugin();
    void decode_data();
    void decode();
};

void TestLogoImage::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("side");
    QTest::addColumn<QSize>("expected"); // an empty size: refused

    QTest::newRow("PNG at the asked size")
        << encoded(picture(64, 64), "png") << 64 << QSize(64, 64);
    QTest::newRow("PNG shrunk to the rows' size")
        << encoded(picture(64, 64), "png") << 36 << QSize(36, 36);
    QTest::newRow("PNG smaller than the rows' size kept as it is")
        << encoded(picture(24, 24), "png") << 36 << QSize(24, 24);
    QTest::newRow("wide JPEG keeps its shape")
        << encoded(picture(300, 150, QImage::Format_RGB32), "jpeg") << 72 << QSize(72, 36);
    QTest::newRow("PNG at the largest size allowed")
        << encoded(picture(1024, 1024, QImage::Format_Grayscale8), "png") << 72 << QSize(72, 72);
    QTest::newRow("PNG bomb, 5000 x 5000")
        << encoded(picture(5000, 5000, QImage::Format_Grayscale8), "png") << 72 << QSize();
    QTest::newRow("PNG a pixel too wide")
        << encoded(picture(1025, 10, QImage::Format_Grayscale8), "png") << 72 << QSize();
    QTest::newRow("PNG a pixel too tall")
        << encoded(picture(10, 1025, QImage::Format_Grayscale8), "png") << 72 << QSize();
    QTest::newRow("PNG tall and thin, 4 x 20000")
        << encoded(picture(4, 20000, QImage::Format_Grayscale8), "png") << 72 << QSize();
    QTest::newRow("JPEG bomb, 4000 x 3000")
        << encoded(picture(4000, 3000, QImage::Format_Grayscale8), "jpeg") << 72 << QSize();
    QTest::newRow("SVG bomb") << svg(5600) << 72 << QSize();
    QTest::newRow("small SVG") << svg(64) << 72 << QSize();
    QTest::newRow("BMP") << encoded(picture(64, 64), "bmp") << 72 << QSize();
    QTest::newRow("PNG cut short") << encoded(picture(64, 64), "png").left(40) << 72 << QSize();
    QTest::newRow("PNG signature alone") << QByteArray("\x89PNG\r\n\x1a\n", 8) << 72 << QSize();
    QTest::newRow("JSON error body") << QByteArray(R"({"error":"not found"})") << 72 << QSize();
    QTest::newRow("nothing") << QByteArray() << 72 << QSize();
}

void TestLogoImage::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, side);
    QFETCH(QSize, expected);
    const std::optional<QImage> image = LogoImage::decode(bytes, side);
    if (expected.isEmpty()) {
        QVERIFY(!image);
        return;
    }
    QVERIFY(image);
    QCOMPARE(image->size(), expected);
}

// The SVG reader works out its own size from the file and is not even to be loaded for a logo.
void TestLogoImage::otherFormatsLoadNoPlugin()
{
    QVERIFY(!pluginLoaded("svg"));
    QVERIFY(!LogoImage::decode(svg(64), 72));
    QVERIFY(
        LogoImage::decode(QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAAD"
                                                 "UlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="),
                          72));
    QVERIFY(!LogoImage::decode("GIF89a" + QByteArray(64, '\0'), 72));
    QVERIFY(!pluginLoaded("svg"));
    QVERIFY(!pluginLoaded("gif"));
}

QTEST_GUILESS_MAIN(TestLogoImage)
#include "tst_logo_image.moc"
