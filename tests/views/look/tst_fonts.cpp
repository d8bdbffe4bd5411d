#include "ViewTesting.h"

#include "service/Bundle.h"
#include "views/look/Fonts.h"
#include "views/text/TextLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

using Fonts::Family;

//! Every PostScript name (name ID 6) in an OpenType 'name' table, from the Macintosh Roman
//! records and the Unicode/Windows UTF-16BE records.
QStringList postScriptNames(const QByteArray &table)
{
    QStringList names;
    if (table.size() < 6) {
        return names;
    }
    const auto *data = reinterpret_cast<const uchar *>(table.constData());
    const int count = qFromBigEndian<quint16>(data + 2);
    const int strings = qFromBigEndian<quint16>(data + 4);
    for (int i = 0; i < count; ++i) {
        const int record = 6 + i * 12;
        if (record + 12 > table.size()) {
            break;
        }
        const quint16 platform = qFromBigEndian<quint16>(data + record);
        const quint16 encoding = qFromBigEndian<quint16>(data + record + 2);
        const quint16 nameId = qFromBigEndian<quint16>(data + record + 6);
        const int length = qFromBigEndian<quint16>(data + record + 8);
        const int offset = strings + qFromBigEndian<quint16>(data + record + 10);
        if (nameId != 6 || offset + length > table.size()) {
            continue;
        }
        const QByteArray bytes = table.mid(offset, length);
        if (platform == 1 && encoding == 0) {
            // PostScript names are printable ASCII, the same in Mac Roman and Latin-1.
            names.append(QString::fromLatin1(bytes));
        } else if (platform == 0 || platform == 3) {
            QString text;
            for (int c = 0; c + 1 < bytes.size(); c += 2) {
                text.append(QChar(qFromBigEndian<quint16>(bytes.constData() + c)));
            }
            names.append(text);
        }
    }
    return names;
}

QFont fontOf(Family family, qreal size, QFont::Weight weight)
{
    switch (family) {
    case Family::Sans:
        return Fonts::sans(size, weight);
    case Family::Mono:
        return Fonts::mono(size, weight);
    case Family::Display:
        return Fonts::display(size, weight);
    }
    Q_UNREACHABLE();
}

// The width of the ink of a line drawn into an image at a device-pixel ratio, in points.
qreal inkWidth(const TextLine &line, qreal ratio)
{
    const int margin = 8;
    QImage image(int(std::ceil((line.width() + 2 * margin) * ratio)),
                 int(std::ceil((line.height() + 2 * margin) * ratio)), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        line.draw(&painter, QPointF(margin, margin + line.ascent()), Qt::black);
    }
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(row[x]) < 160) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right < left ? 0 : (right - left + 1) / ratio;
}

QString buildFontsFolder()
{
    const auto resources = Bundle::resourceDirectory(QCoreApplication::applicationDirPath());
    return resources ? QDir(*resources).filePath(QStringLiteral("Fonts")) : QString();
}

} // namespace

Q_DECLARE_METATYPE(Fonts::Family)

//! The family/weight table, the font sizes, which files the registration takes, and that the
//! fetched font files really are the faces the table names.
class TestFonts : public QObject
{
    Q_OBJECT

private:
    // The build fetches the faces into its resource directory. A build told not to fetch them
    // has none, and then the tests that need them are skipped; a build that should have them but
    // does not fails them: its fetch went wrong.
    static bool fetchSwitchedOff()
    {
        return qEnvironmentVariable("MORVANTIDE_FONTS_FETCHED") == QLatin1String("0");
    }
    static bool builtFontsPresent()
    {
        const QString folder = buildFontsFolder();
        return !folder.isEmpty() && !QDir(folder).entryList({QStringLiteral("*.ttf")}).isEmpty();
    }

    static void addTable()
    {
        QTest::addColumn<Family>("family");
        QTest::addColumn<QFont::Weight>("weight");
        QTest::addColumn<QString>("postScriptName");

        struct Row
        {
            const char *name;
            Family family;
            QFont::Weight weight;
            const char *face;
        };
        const Row rows[] = {
            {"sans thin", Family::Sans, QFont::Thin, "Geist-Regular"},
            {"sans light", Family::Sans, QFont::Light, "Geist-Regular"},
            {"sans regular", Family::Sans, QFont::Normal, "Geist-Regular"},
            {"sans medium", Family::Sans, QFont::Medium, "Geist-Medium"},
            {"sans semibold", Family::Sans, QFont::DemiBold, "Geist-SemiBold"},
            {"sans bold", Family::Sans, QFont::Bold, "Geist-Bold"},
            {"sans extrabold", Family::Sans, QFont::ExtraBold, "Geist-Regular"},
            {"sans black", Family::Sans, QFont::Black, "Geist-Regular"},
            {"mono thin", Family::Mono, QFont::Thin, "GeistMono-Regular"},
            {"mono light", Family::Mono, QFont::Light, "GeistMono-Regular"},
            {"mono regular", Family::Mono, QFont::Normal, "GeistMono-Regular"},
            {"mono medium", Family::Mono, QFont::Medium, "GeistMono-Medium"},
            {"mono semibold", Family::Mono, QFont::DemiBold, "GeistMono-SemiBold"},
            {"mono bold", Family::Mono, QFont::Bold, "GeistMono-SemiBold"},
            {"mono extrabold", Family::Mono, QFont::ExtraBold, "GeistMono-Regular"},
            {"mono black", Family::Mono, QFont::Black, "GeistMono-Regular"},
            {"display thin", Family::Display, QFont::Thin, "InstrumentSans-SemiBold"},
            {"display light", Family::Display, QFont::Light, "InstrumentSans-SemiBold"},
            {"display regular", Family::Display, QFont::Normal, "InstrumentSans-SemiBold"},
            {"display medium", Family::Display, QFont::Medium, "InstrumentSans-Medium"},
            {"display semibold", Family::Display, QFont::DemiBold, "InstrumentSans-SemiBold"},
            {"display bold", Family::Display, QFont::Bold, "InstrumentSans-Bold"},
            {"display extrabold", Family::Display, QFont::ExtraBold, "InstrumentSans-SemiBold"},
            {"display black", Family::Display, QFont::Black, "InstrumentSans-SemiBold"},
        };
        for (const Row &row : rows) {
            QTest::newRow(row.name) << row.family << row.weight << QString::fromLatin1(row.face);
        }
    }

private Q_SLOTS:
    void tableChoosesTheFace_data() { addTable(); }
    void tableChoosesTheFace()
    {
        QFETCH(Family, family);
        QFETCH(QFont::Weight, weight);
        QFETCH(QString, postScriptName);

        const Fonts::Face face = Fonts::face(family, weight);
        QCOMPARE(face.postScriptName, postScriptName);
        // The font asks for that face: its family and its own weight.
        const QFont font = fontOf(family, 12, weight);
        QCOMPARE(font.family(), face.family);
        QCOMPARE(font.weight(), face.weight);
    }

    // A design point is a logical pixel: the size is used unchanged at any family and weight.
    void sizeIsLogicalPixels_data()
    {
        QTest::addColumn<Family>("family");
        QTest::addColumn<QFont::Weight>("weight");
        QTest::addColumn<qreal>("size");
        QTest::newRow("sans 12 semibold") << Family::Sans << QFont::DemiBold << 12.0;
        QTest::newRow("mono 10 bold") << Family::Mono << QFont::Bold << 10.0;
        QTest::newRow("display 19 regular") << Family::Display << QFont::Normal << 19.0;
        QTest::newRow("sans 13 regular") << Family::Sans << QFont::Normal << 13.0;
    }
    void sizeIsLogicalPixels()
    {
        QFETCH(Family, family);
        QFETCH(QFont::Weight, weight);
        QFETCH(qreal, size);

        const QFont font = fontOf(family, size, weight);
        QCOMPARE(QFontInfo(font).pixelSize(), qRound(size));
        QFont inPixels = font;
        inPixels.setPixelSize(qRound(size));
        QCOMPARE(QFontMetricsF(font).height(), QFontMetricsF(inPixels).height());
        QCOMPARE(QFontMetricsF(font).horizontalAdvance(QStringLiteral("NVDA +2.4%")),
                 QFontMetricsF(inPixels).horizontalAdvance(QStringLiteral("NVDA +2.4%")));
    }

    // The sizes of the design that are not whole points: each one is used as it is, not rounded
    // to a whole pixel. Measured by the advance the face gives a line, which grows in proportion
    // to the size (the faces are unhinted), and by the ink drawn at ratios 1 and 2, which lies
    // between the neighbouring half sizes.
    void fractionalSizesAreKept_data()
    {
        QTest::addColumn<Family>("family");
        QTest::addColumn<QFont::Weight>("weight");
        QTest::addColumn<qreal>("size");
        QTest::addColumn<qreal>("ratio");
        struct Row
        {
            const char *name;
            Family family;
            QFont::Weight weight;
            qreal size;
        };
        const Row rows[] = {
            {"source label, mono 10.5 semibold", Family::Mono, QFont::DemiBold, 10.5},
            {"compact time, mono 10.5", Family::Mono, QFont::Normal, 10.5},
            {"ticker, mono 11.5 semibold", Family::Mono, QFont::DemiBold, 11.5},
            {"chip, sans 12.5 medium", Family::Sans, QFont::Medium, 12.5},
            {"message text, sans 12.5", Family::Sans, QFont::Normal, 12.5},
            {"title, display 14.5 semibold", Family::Display, QFont::DemiBold, 14.5},
            {"compact title, display 12.5 medium", Family::Display, QFont::Medium, 12.5},
            {"logo letter, mono 14.4 semibold", Family::Mono, QFont::DemiBold, 14.4},
        };
        for (const Row &row : rows) {
            for (const qreal ratio : {1.0, 2.0}) {
                QTest::addRow("%s, %gx", row.name, ratio)
                    << row.family << row.weight << row.size << ratio;
            }
        }
    }
    void fractionalSizesAreKept()
    {
        QFETCH(Family, family);
        QFETCH(QFont::Weight, weight);
        QFETCH(qreal, size);
        QFETCH(qreal, ratio);
        if (fetchSwitchedOff()) {
            QSKIP("built with MORVANTIDE_FETCH_FONTS=OFF: no font files to check");
        }
        ViewTesting::useAppFonts();
        const QString sample = QStringLiteral("Shares of NVDA rose 2.4% after the report 0123");

        // The advance grows with the size: at size s a line is s/20 of its width at 20, give or
        // take the face's rounding of sizes and advances to 1/64 pixel (a whole pixel more or
        // less is 3 % or more).
        const qreal atTwenty = TextLine(sample, fontOf(family, 20, weight)).width();
        const TextLine line(sample, fontOf(family, size, weight));
        QVERIFY2(std::abs(line.width() - atTwenty * size / 20) < 0.003 * line.width(),
                 qPrintable(QStringLiteral("%1 wide, %2 expected")
                                .arg(line.width())
                                .arg(atTwenty * size / 20)));

        // Drawn, it lies well between the half sizes around it.
        const qreal smaller = inkWidth(TextLine(sample, fontOf(family, size - 0.5, weight)), ratio);
        const qreal larger = inkWidth(TextLine(sample, fontOf(family, size + 0.5, weight)), ratio);
        const qreal drawn = inkWidth(line, ratio);
        const qreal step = (larger - smaller) / 2;
        QVERIFY2(step > 2, qPrintable(QString::number(step)));
        QVERIFY2(
            drawn > smaller + step / 2 && drawn < larger - step / 2,
            qPrintable(
                QStringLiteral("ink %1 between %2 and %3").arg(drawn).arg(smaller).arg(larger)));
        // The line height follows as well: a face of the fractional size, not of a whole one.
        QVERIFY(line.height() > TextLine(sample, fontOf(family, size - 0.5, weight)).height());
        QVERIFY(line.height() < TextLine(sample, fontOf(family, size + 0.5, weight)).height());
    }

    // Every face of the table is a file that carries the table's PostScript
    // name: a wrong file, a renamed face or a weight that falls back to another face shows here.
    void registeredFacesAreTheTablesFaces_data() { addTable(); }
    void registeredFacesAreTheTablesFaces()
    {
        QFETCH(Family, family);
        QFETCH(QFont::Weight, weight);
        QFETCH(QString, postScriptName);
        if (fetchSwitchedOff()) {
            QSKIP("built with MORVANTIDE_FETCH_FONTS=OFF: no font files to check");
        }
        QVERIFY2(builtFontsPresent(), "the build tree has no fonts in share/morvantide/Fonts: the "
                                      "build's font fetch failed (see its warning)");
        // Nothing registers the faces here: asking for the first font does, as in the app.
        const QFont font = fontOf(family, 12, weight);
        const QRawFont raw = QRawFont::fromFont(font);
        QVERIFY(raw.isValid());
        const QStringList names = postScriptNames(raw.fontTable("name"));
        QVERIFY2(!names.isEmpty(), qPrintable(raw.familyName()));
        for (const QString &name : names) {
            QCOMPARE(name, postScriptName);
        }
    }

    // Only entries whose extension is exactly "ttf" are registered, each a copy of a real face.
    void registrationTakesOnlyTtfFiles()
    {
        if (fetchSwitchedOff()) {
            QSKIP("built with MORVANTIDE_FETCH_FONTS=OFF: no font files to check");
        }
        QVERIFY2(builtFontsPresent(), "the build tree has no fonts in share/morvantide/Fonts: the "
                                      "build's font fetch failed (see its warning)");
        const QString source =
            QDir(buildFontsFolder()).filePath(QStringLiteral("Geist-Regular.ttf"));
        QVERIFY(QFile::exists(source));

        QTemporaryDir resources;
        QVERIFY(resources.isValid());
        QDir folder(resources.path());
        QVERIFY(folder.mkpath(QStringLiteral("Fonts/d.ttf")));
        for (const char *name : {"a.ttf", "B.TTF", "c.otf", "notes.txt"}) {
            QVERIFY(QFile::copy(
                source, folder.filePath(QStringLiteral("Fonts/") + QString::fromLatin1(name))));
        }

        const QStringList taken = Fonts::registerFonts(resources.path());
        QCOMPARE(taken, QStringList{folder.filePath(QStringLiteral("Fonts/a.ttf"))});

        // The copies are about to be deleted: forget every registration, this test's included.
        QFontDatabase::removeAllApplicationFonts();
    }

    void registrationOfAMissingFolderTakesNothing()
    {
        QTemporaryDir resources;
        QVERIFY(resources.isValid());
        QVERIFY(Fonts::registerFonts(resources.path()).isEmpty());
        QVERIFY(Fonts::registerFonts(resources.filePath(QStringLiteral("absent"))).isEmpty());
    }
};

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
