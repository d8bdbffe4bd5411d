/*
 * Checks that the brand image loads from a resource directory and that the mark widget paints
 * correctly with and without it. Loading is tried on temporary directories with known content,
 * then on the directory found beside the test's executable, so that check needs the built
 * resources in place. The painting tests render the mark to an image and compare single pixels
 * with theme colours or with a four-colour picture. That picture also supplies the valid PNG for
 * the loading test.
 */
#include "ViewTesting.h"

#include "service/Bundle.h"
#include "views/Brand.h"
#include "views/BrandMark.h"
#include "views/Theme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString buildResources()
{
    // A directory that isn't found becomes an empty string, which theBuildsLogoIsFound() rejects
    // before it asks for the logo.
    return Bundle::resourceDirectory(QCoreApplication::applicationDirPath()).value_or(QString());
}

//! A 2×2-quadrant test picture: red, green / blue, white.
QImage quadrants()
{
    // A new QImage has undefined pixels; the four fills together cover all 64×64 of them.
    QImage image(64, 64, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 32, 32, Qt::red);
    painter.fillRect(32, 0, 32, 32, Qt::green);
    painter.fillRect(0, 32, 32, 32, Qt::blue);
    painter.fillRect(32, 32, 32, 32, Qt::white);
    return image;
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
            // The buffer writes straight into png, and the block ends it before the bytes are
            // copied into the test row.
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
            // The file closes at the end of this block, so its bytes are flushed to disk before
            // loadLogo() reads them.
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
        // Kept as a reference because the last check compares addresses; a copy would have its
        // own.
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
        // Halfway between the centre and the left edge, so a small dot in the middle would not
        // pass.
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {6.5, 13}), Theme::brand()));
        // The corners lie outside the circle, the edge is smoothed.
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {0.5, 0.5}), Theme::bg()));
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {25.5, 25.5}), Theme::bg()));
        bool smoothed = false;
        // Walks the diagonal in image pixels from the corner to the centre. With a radius of 13 it
        // crosses the circle about 3.8 points in, and one blended pixel there is enough.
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
        // The value must be written as a double: Qt Test rejects an int in a qreal column.
        QTest::newRow("menu header") << 26.0;
        QTest::newRow("overlay header") << 16.0;
    }
    void aLogoIsStretchedToTheSquare()
    {
        QFETCH(qreal, size);
        BrandMark mark(size, quadrants());
        QCOMPARE(mark.size(), QSize(qRound(size), qRound(size)));
        const QImage image = ViewTesting::render(&mark);
        // The centre of the last point: 25.5 for size 26, 15.5 for size 16.
        const qreal last = size - 0.5;
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {0.5, 0.5}), Qt::red, 8));
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {last, 0.5}), Qt::green, 8));
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {0.5, last}), Qt::blue, 8));
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {last, last}), Qt::white, 8));
    }

    void theMarkShowsTheBrandImage()
    {
        BrandMark mark(26);
        const QImage image = ViewTesting::render(&mark);
        ViewTesting::save(image, QStringLiteral("brandmark-logo"));
        // The bolt in brand green on the dark square, not the disc.
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {13, 13}), Theme::brand(), 8));
        // This point is 8 from the centre, inside the disc's radius of 13, so a disc would show
        // brand green here.
        const QColor square = ViewTesting::pixel(image, {5, 13});
        // Under the negation, the wide tolerance makes the check stricter: the colour must be
        // clearly different from brand green.
        QVERIFY(!ViewTesting::near(square, Theme::brand(), 40));
        QVERIFY(square.lightness() < 60);
    }
};

QTEST_MAIN(TestBrand)
#include "tst_brand.moc"
