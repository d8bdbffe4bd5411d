/*
 * Checks the palette against fixed colour values, renders symbols into images and inspects their
 * pixels, and compares built site addresses as encoded text. Most checks are tables whose rows
 * feed the slot of the same name. The drawing tests work on images in memory and show no window.
 * The address tests cover two ways of building a page: from one path string, where slashes
 * separate segments, and from a list, where each entry must stay a single segment.
 */
#include "ViewTesting.h"

#include "views/SitePages.h"
#include "views/look/Symbols.h"
#include "views/look/Theme.h"

#include <QPainter>
#include <QtTest>

//! The palette, the symbols and the site addresses.
class TestThemeAndSymbols : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The palette, colour by colour, as the design gives it.
    void paletteIsTheDesigns_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("bg") << Theme::bg() << QColor(7, 8, 10);
        QTest::newRow("surface") << Theme::surface() << QColor(15, 16, 18);
        QTest::newRow("elevated") << Theme::elevated() << QColor(22, 23, 26);
        QTest::newRow("secondary") << Theme::secondary() << QColor(24, 25, 28);
        QTest::newRow("border") << Theme::border() << QColor(33, 35, 38);
        QTest::newRow("borderStrong") << Theme::borderStrong() << QColor(54, 56, 60);
        QTest::newRow("text") << Theme::text() << QColor(246, 247, 248);
        QTest::newRow("muted") << Theme::muted() << QColor(174, 177, 182);
        QTest::newRow("dim") << Theme::dim() << QColor(138, 140, 145);
        QTest::newRow("brand") << Theme::brand() << QColor(180, 242, 78);
        QTest::newRow("onBrand") << Theme::onBrand() << QColor(12, 18, 4);
        QTest::newRow("accent") << Theme::accent() << QColor(29, 36, 21);
        QTest::newRow("up") << Theme::up() << QColor(94, 219, 129);
        QTest::newRow("down") << Theme::down() << QColor(255, 96, 86);
        QTest::newRow("amber") << Theme::amber() << QColor(241, 196, 94);
    }
    void paletteIsTheDesigns()
    {
        QFETCH(QColor, color);
        QFETCH(QColor, expected);
        // Alpha is part of the comparison and the expected colours are opaque, so a palette colour
        // that turned translucent would fail.
        QCOMPARE(color.rgba(), expected.rgba());
    }

    void hairlineIsTranslucentWhite()
    {
        // The tolerance allows for QColor's 16-bit alpha but not for an 8-bit one: 19/255 is
        // 0.0745, about 0.0005 off.
        QVERIFY(std::abs(Theme::hairline().alphaF() - 0.075f) < 1e-4f);
        // rgb() reports full alpha whatever the colour's own, so the mask leaves just the three
        // channels.
        QCOMPARE(Theme::hairline().rgb() & 0xFFFFFF, 0xFFFFFFu);
        QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Theme::bg());
        // The painter is a temporary that ends with this statement, so drawing is finished before
        // the pixel is read.
        QPainter(&image).fillRect(image.rect(), Theme::hairline());
        // Red should come to about 7 + 0.075 × (255 − 7) = 25.6, which lies between the
        // background's 7 and the limit of 30.
        const QColor line = image.pixelColor(1, 1);
        // A barely lighter line, not an opaque grey.
        QVERIFY(line.red() > Theme::bg().red() && line.red() < 30);
    }

    void symbolsDrawInTheAskedColour_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"bolt.fill", "pin", "pin.fill", "chevron.up", "chevron.down",
                                 "xmark", "pause.circle", "ellipsis", "apple.logo"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }
    void symbolsDrawInTheAskedColour()
    {
        QFETCH(QString, name);
        QVERIFY(Symbols::exists(name));
        // Size 16 at ratio 2 makes 32 by 32 device pixels, and the image carries its ratio so that
        // it still draws at 16.
        const QImage image = Symbols::image(name, 16, Theme::amber(), 2);
        QCOMPARE(image.size(), QSize(32, 32));
        QCOMPARE(image.devicePixelRatio(), 2.0);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Only fully covered pixels are compared, because antialiased edges are partly
                // transparent and lose colour precision.
                if (c.alpha() == 255) {
                    QVERIFY(ViewTesting::near(c, Theme::amber()));
                    ++inked;
                }
            }
        }
        // Without this count a blank image would pass, as the loop would have compared nothing.
        QVERIFY2(inked > 20, "the symbol draws something");
    }

    void unknownSymbolDrawsNothing()
    {
        QVERIFY(!Symbols::exists(QStringLiteral("star")));
        // An unknown name gives a null image, not a transparent one of the asked size.
        QVERIFY(Symbols::image(QStringLiteral("star"), 16, Theme::text(), 1).isNull());
    }

    void siteAddresses_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("root") << "https://example.test"
                              << "pricing"
                              << "https://example.test/pricing";
        // A base that already ends in a slash does not get a second one.
        QTest::newRow("slash") << "http://127.0.0.1:8080/"
                               << "insight/42"
                               << "http://127.0.0.1:8080/insight/42";
        // The base's own path is kept. Plain relative URL resolution would replace "app", since no
        // slash follows it.
        QTest::newRow("below a path") << "https://example.test/app"
                                      << "company/BRK.B"
                                      << "https://example.test/app/company/BRK.B";
        // A ticker is put in the path unchanged; what cannot stand in a path is escaped rather
        // than turning into a query or a fragment.
        QTest::newRow("query and fragment characters") << "https://example.test/"
                                                       << "company/A?B#C"
                                                       << "https://example.test/company/A%3FB%23C";
    }
    void siteAddresses()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // Fully encoded text makes the escapes visible, so an escaped question mark cannot be
        // mistaken for the start of a query.
        QCOMPARE(Site::url(QUrl(base), path).toString(QUrl::FullyEncoded), expected);
    }

    // A ticker comes from the service: it names one company page and cannot walk to another
    // page of the site.
    void companyPagesKeepTheTickerInOneSegment_data()
    {
        QTest::addColumn<QString>("ticker");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "ACME"
                               << "https://example.test/company/ACME";
        QTest::newRow("class share") << "BRK.B"
                                     << "https://example.test/company/BRK.B";
        QTest::newRow("lower case") << "acme"
                                    << "https://example.test/company/acme";
        // With its slash escaped, the leading ".." is only part of a longer segment and no longer
        // means the parent.
        QTest::newRow("slashes") << "../pricing"
                                 << "https://example.test/company/..%2Fpricing";
        QTest::newRow("query") << "A?next=1"
                               << "https://example.test/company/A%3Fnext%3D1";
        // The percent sign is escaped itself; left alone, "%2F" would read as an encoded slash.
        QTest::newRow("percent") << "A%2F"
                                 << "https://example.test/company/A%252F";
        // A segment of only one or two dots has a special meaning in a path and escaping does not
        // reliably remove it, so no address is built.
        QTest::newRow("dot dot") << ".."
                                 << "";
        QTest::newRow("dot") << "."
                             << "";
    }
    void companyPagesKeepTheTickerInOneSegment()
    {
        QFETCH(QString, ticker);
        QFETCH(QString, expected);
        // The list form keeps "company" and the ticker apart, so a slash in the ticker is data and
        // not a separator.
        const QUrl page = Site::url(QUrl(QStringLiteral("https://example.test")),
                                    QStringList{QStringLiteral("company"), ticker});
        // An empty URL turns into an empty string, which is how the dot rows expect a refusal.
        QCOMPARE(page.toString(QUrl::FullyEncoded), expected);
    }
};

QTEST_MAIN(TestThemeAndSymbols)
#include "tst_theme_and_symbols.moc"
