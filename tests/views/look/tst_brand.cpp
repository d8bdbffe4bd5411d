#include "ViewTesting.h"

#include "service/Bundle.h"
#include "views/look/Brand.h"
#include "views/look/BrandMark.h"
#include "views/look/Theme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString buildResources()
{
    return Bundle::resourceDirectory(QCoreApplication::applicationDirPath()).value_or(QString());
}

//! A 2×2-quadrant test picture: red, green / blue, white.
QImage quadrants()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 32, 32, Qt::red);
    painter.fillRect(32, 0, 32, 32, Qt::green);
    painter.fillRect(0, 32, 32, 32, Qt::blue);
    painter.fillRect(32, 32, 32, 32, Qt::white);
    return image;
}

//! The image shrunk to side × side pixels by the exact area average: each pixel the mean of the
//! part of the image it covers, weighted by opacity, then laid over background.
QImage areaAveraged(const QImage &source, int side, const QColor &background)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qreal scaleX = qreal(image.width()) / side;
    const qreal scaleY = qreal(image.height()) / side;
    // The share of source cell i that falls in [from, to).
    auto overlap = [](int i, qreal from, qreal to) {
        return std::max<qreal>(0, std::min<qreal>(i + 1, to) - std::max<qreal>(i, from));
    };
    QImage result(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const qreal left = x * scaleX, right = (x + 1) * scaleX;
            const qreal top = y * scaleY, bottom = (y + 1) * scaleY;
            qreal sum[4] = {0, 0, 0, 0};
            for (int sy = int(top); sy < std::min<int>(image.height(), std::ceil(bottom)); ++sy) {
                const qreal wy = overlap(sy, top, bottom);
                for (int sx = int(left); sx < std::min<int>(image.width(), std::ceil(right));
                     ++sx) {
                    const qreal w = wy * overlap(sx, left, right);
                    const QRgb p = image.pixel(sx, sy);
                    sum[0] += w * qRed(p);
                    sum[1] += w * qGreen(p);
                    sum[2] += w * qBlue(p);
                    sum[3] += w * qAlpha(p);
                }
            }
            const qreal area = scaleX * scaleY;
            const qreal alpha = sum[3] / area / 255;
            auto channel = [&](int c, int under) {
                return qRound(sum[c] / area + (1 - alpha) * under);
            };
            result.setPixel(x, y,
                            qRgb(channel(0, background.red()), channel(1, background.green()),
                                 channel(2, background.blue())));
        }
    }
    return result;
}

} // namespace

//! The brand image of the resource directory and the mark that shows it.
class TestBrand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadLogo_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no logo.png at all
        QTest::addColumn<bool>("loads");
        QTest::newRow("no logo.png") << QByteArray() << false;
        QTest::newRow("garbage logo.png") << QByteArray("not a picture\n") << false;
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            quadrants().save(&buffer, "PNG");
        }
        QTest::newRow("a picture") << png << true;
    }
    void loadLogo()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, loads);
        QTemporaryDir resources;
        QVERIFY(resources.isValid());
        if (!content.isEmpty()) {
            QFile file(resources.filePath(QStringLiteral("logo.png")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const std::optional<QImage> logo = Brand::loadLogo(resources.path());
        QCOMPARE(logo.has_value(), loads);
        if (loads) {
            QCOMPARE(logo->size(), QSize(64, 64));
        }
    }

    // The build draws the brand image into the resource directory, which the app finds next to
    // its executable.
    void theBuildsLogoIsFound()
    {
        QVERIFY(!buildResources().isEmpty());
        const std::optional<QImage> &logo = Brand::logo();
        QVERIFY(logo.has_value());
        QCOMPARE(logo->width(), logo->height());
        QVERIFY(logo->width() >= 128);
        // Loaded once: later calls hand out the same image.
        QCOMPARE(&Brand::logo(), &logo);
    }

    void withoutLogoTheMarkIsABrandDisc()
    {
        BrandMark mark(26, std::nullopt);
        QCOMPARE(mark.size(), QSize(26, 26));
        QCOMPARE(mark.sizeHint(), QSize(26, 26));
        QCOMPARE(mark.accessibleName(), QStringLiteral("Morvantide"));
        const QImage image = ViewTesting::render(&mark);
        ViewTesting::save(image, QStringLiteral("brandmark-disc"));
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {13, 13}), Theme::brand()));
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {6.5, 13}), Theme::brand()));
        // The corners lie outside the circle, the edge is smoothed.
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {0.5, 0.5}), Theme::bg()));
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {25.5, 25.5}), Theme::bg()));
        bool smoothed = false;
        for (int d = 0; d < image.width() / 2; ++d) {
            const QColor c = image.pixelColor(d, d);
            smoothed |= !ViewTesting::near(c, Theme::bg()) && !ViewTesting::near(c, Theme::brand());
        }
        QVERIFY(smoothed);
    }

    // A logo fills the whole square, stretched, its corners not cut.
    void aLogoIsStretchedToTheSquare_data()
    {
        QTest::addColumn<qreal>("size");
        QTest::newRow("menu header") << 26.0;
        QTest::newRow("overlay header") << 16.0;
    }
    void aLogoIsStretchedToTheSquare()
    {
        QFETCH(qreal, size);
        BrandMark mark(size, quadrants());
        QCOMPARE(mark.size(), QSize(qRound(size), qRound(size)));
        const QImage image = ViewTesting::render(&mark);
        const qreal last = size - 0.5;
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {0.5, 0.5}), Qt::red, 8));
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {last, 0.5}), Qt::green, 8));
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {0.5, last}), Qt::blue, 8));
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {last, last}), Qt::white, 8));
    }

    // At both header sizes and both ratios the mark is the brand image averaged down to its
    // pixels: a single filtering step that reads only a few of the 256 pixels across gives
    // jagged edges, which differ from the average by far more than this.
    void theMarkIsSmooth_data()
    {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("brandmark-26-1x") << 26.0 << 1.0;
        QTest::newRow("brandmark-26-2x") << 26.0 << 2.0;
        QTest::newRow("brandmark-16-1x") << 16.0 << 1.0;
        QTest::newRow("brandmark-16-2x") << 16.0 << 2.0;
    }
    void theMarkIsSmooth()
    {
        QFETCH(qreal, size);
        QFETCH(qreal, ratio);
        const std::optional<QImage> &logo = Brand::logo();
        QVERIFY(logo.has_value());
        BrandMark mark(size);
        const QImage image = ViewTesting::render(&mark, ratio);
        ViewTesting::save(image, QString::fromLatin1(QTest::currentDataTag()));
        const int side = qRound(size * ratio);
        QCOMPARE(image.size(), QSize(side, side));
        const QImage expected = areaAveraged(*logo, side, Theme::bg());
        int worst = 0;
        QPoint where;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QRgb got = image.pixel(x, y);
                const QRgb want = expected.pixel(x, y);
                const int difference = std::max({std::abs(qRed(got) - qRed(want)),
                                                 std::abs(qGreen(got) - qGreen(want)),
                                                 std::abs(qBlue(got) - qBlue(want))});
                if (difference > worst) {
                    worst = difference;
                    where = QPoint(x, y);
                }
            }
        }
        QVERIFY2(
            worst <= 8,
            qPrintable(
                QStringLiteral("off by %1 at %2,%3").arg(worst).arg(where.x()).arg(where.y())));
    }

    void theMarkShowsTheBrandImage()
    {
        BrandMark mark(26);
        const QImage image = ViewTesting::render(&mark);
        ViewTesting::save(image, QStringLiteral("brandmark-logo"));
        // The bolt in brand green on the dark square, not the disc.
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {13, 13}), Theme::brand(), 8));
        const QColor square = ViewTesting::pixel(image, {5, 13});
        QVERIFY(!ViewTesting::near(square, Theme::brand(), 40));
        QVERIFY(square.lightness() < 60);
    }
};

QTEST_MAIN(TestBrand)
#include "tst_brand.moc"
