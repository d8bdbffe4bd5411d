#include "service/Bundle.h"
#include "views/Fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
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

    // After registration every face of the table is a file that carries the table's PostScript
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
        static const bool registered = [] {
            Fonts::registerFonts();
            return true;
        }();
        Q_UNUSED(registered);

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
