// The preferences the feed store and the settings menu read: their defaults when a value is missing
// or of the wrong type, read both as written in this run and after a restart (the settings file
// turns numbers and flags into text).

#include "feed/Prefs.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks the preference getters by table and the setters by a round trip. A row stores one raw
// QVariant directly in QSettings, bypassing the setters, so that values they would not produce can
// be tried too. The test then asks the matching getter through read(), once on the object that
// stored the value and once on a second object opened on the same path. The setters have their own
// test, which writes through Prefs and reads through a new QSettings. Nothing is shared between
// rows, as each run creates its own temporary directory.
class TestPrefs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest pairs this with readBack() by the _data suffix and runs readBack() once per row, so
    // the two names must change together.
    void readBack_data();
    void readBack();
    void writtenValuesReadBack();
};

namespace {

// Picks the getter by settings key and wraps its result in a QVariant, so that one table can cover
// getters of different return types. A preference added to the table needs a branch here as well.
QVariant read(const QString &key, const QSettings &settings)
{
    if (key == u"tab") {
        // The tab is compared as its raw text, which lets the rows state the expected tab as a
        // string.
        return FeedTabs::rawValue(Prefs::tab(settings));
    }
    if (key == u"lastSeenId") {
        return Prefs::lastSeenId(settings);
    }
    if (key == u"overlayOpacity") {
        return Prefs::overlayOpacity(settings);
    }
    if (key == u"welcomed") {
        return Prefs::welcomed(settings);
    }
    if (key == u"overlayVisible") {
        return Prefs::overlayVisible(settings);
    }
    if (key == u"overlayFolded") {
        return Prefs::overlayFolded(settings);
    }
    if (key == u"overlayExpandedHeight") {
        return Prefs::overlayExpandedHeight(settings);
    }
    // Any key not matched above ends here, so a misspelt key in a row would silently test notify
    // instead of failing as unknown.
    return Prefs::notify(settings);
}

} // namespace

void TestPrefs::readBack_data()
{
    // The key does two jobs: it is the name the value is stored under and the name read() uses to
    // choose the getter.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored"); // invalid: absent
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("tab absent") << u"tab"_s << QVariant() << QVariant(u"everything"_s);
    QTest::newRow("tab") << u"tab"_s << QVariant(u"insiderBuys"_s) << QVariant(u"insiderBuys"_s);
    // Raw values match by exact case. "Following" must give the default "everything"; a match that
    // ignored case would give the following tab and fail the row.
    QTest::newRow("tab, other case")
        << u"tab"_s << QVariant(u"Following"_s) << QVariant(u"everything"_s);
    QTest::newRow("tab, unknown") << u"tab"_s << QVariant(u"crypto"_s) << QVariant(u"everything"_s);
    // A number is not taken as a position in the list of tabs.
    QTest::newRow("tab, a number") << u"tab"_s << QVariant(1) << QVariant(u"everything"_s);
    QTest::newRow("tab, a list") << u"tab"_s << QVariant(QStringList{u"prs"_s, u"sec"_s})
                                 << QVariant(u"everything"_s);

    QTest::newRow("lastSeenId absent") << u"lastSeenId"_s << QVariant() << QVariant(qint64(0));
    QTest::newRow("lastSeenId") << u"lastSeenId"_s << QVariant(qint64(340))
                                << QVariant(qint64(340));
    // 5000000000 is above 2^32 (4294967296); cut to 32 bits it would come back as 705032704.
    QTest::newRow("lastSeenId beyond 32 bits")
        << u"lastSeenId"_s << QVariant(qint64(5000000000)) << QVariant(qint64(5000000000));
    QTest::newRow("lastSeenId, text")
        << u"lastSeenId"_s << QVariant(u"abc"_s) << QVariant(qint64(0));
    // QVariant(true) converts to the integer 1, so a getter that merely called toLongLong() would
    // return 1 here. The row requires the stored type to be looked at first.
    QTest::newRow("lastSeenId, a flag") << u"lastSeenId"_s << QVariant(true) << QVariant(qint64(0));
    // A fraction is refused as a whole, neither rounded to 4 nor cut to 3.
    QTest::newRow("lastSeenId, a fraction")
        << u"lastSeenId"_s << QVariant(3.5) << QVariant(qint64(0));
    // Lists in these rows have two entries because the INI format gives a string list of one entry
    // back as plain text, which would be a different case.
    QTest::newRow("lastSeenId, a list")
        << u"lastSeenId"_s << QVariant(QStringList{u"1"_s, u"2"_s}) << QVariant(qint64(0));

    QTest::newRow("notify absent") << u"notify"_s << QVariant() << QVariant(true);
    QTest::newRow("notify off") << u"notify"_s << QVariant(false) << QVariant(false);
    QTest::newRow("notify on") << u"notify"_s << QVariant(true) << QVariant(true);
    // The default is true, so the wrong-typed value has to be one that converts to false:
    // QVariant(0).toBool() is false, and only a getter that refuses numbers still answers true.
    QTest::newRow("notify, a number") << u"notify"_s << QVariant(0) << QVariant(true);
    QTest::newRow("notify, other text") << u"notify"_s << QVariant(u"no"_s) << QVariant(true);
    QTest::newRow("notify, a list")
        << u"notify"_s << QVariant(QStringList{u"false"_s, u"x"_s}) << QVariant(true);

    // The value expected whenever the stored opacity is absent or cannot be used.
    const QVariant usual(0.94);
    QTest::newRow("overlayOpacity absent") << u"overlayOpacity"_s << QVariant() << usual;
    QTest::newRow("overlayOpacity") << u"overlayOpacity"_s << QVariant(0.65) << QVariant(0.65);
    // The getter returns a usable number as it stands; it does not snap it to the nearest choice
    // or fall back to the default.
    QTest::newRow("overlayOpacity, none of the choices")
        << u"overlayOpacity"_s << QVariant(0.5) << QVariant(0.5);
    QTest::newRow("overlayOpacity, a whole number")
        << u"overlayOpacity"_s << QVariant(1) << QVariant(1.0);
    QTest::newRow("overlayOpacity, text")
        << u"overlayOpacity"_s << QVariant(u"0.8"_s) << QVariant(0.8);
    QTest::newRow("overlayOpacity, other text")
        << u"overlayOpacity"_s << QVariant(u"opaque"_s) << usual;
    // Numbers are read with a decimal point whatever the locale. The INI format quotes text that
    // holds a comma, so this stays one string and is not split into a list.
    QTest::newRow("overlayOpacity, a decimal comma")
        << u"overlayOpacity"_s << QVariant(u"0,8"_s) << usual;
    QTest::newRow("overlayOpacity, not a number")
        << u"overlayOpacity"_s << QVariant(u"nan"_s) << usual;
    // Converted blindly, true would become 1.0, a believable opacity; the default shows that the
    // flag was refused.
    QTest::newRow("overlayOpacity, a flag") << u"overlayOpacity"_s << QVariant(true) << usual;
    QTest::newRow("overlayOpacity, a list")
        << u"overlayOpacity"_s << QVariant(QStringList{u"0.8"_s, u"1"_s}) << usual;

    QTest::newRow("welcomed absent") << u"welcomed"_s << QVariant() << QVariant(false);
    QTest::newRow("welcomed") << u"welcomed"_s << QVariant(true) << QVariant(true);
    QTest::newRow("welcomed off") << u"welcomed"_s << QVariant(false) << QVariant(false);
    // The reverse of the notify rows: the default is false, so the refused number is 1, which
    // would convert to true.
    QTest::newRow("welcomed, a number") << u"welcomed"_s << QVariant(1) << QVariant(false);
    QTest::newRow("welcomed, other text") << u"welcomed"_s << QVariant(u"yes"_s) << QVariant(false);
    QTest::newRow("welcomed, a list")
        << u"welcomed"_s << QVariant(QStringList{u"true"_s, u"x"_s}) << QVariant(false);

    // The floating feed's state: flags like "welcomed", the height like "overlayOpacity".
    for (const QString &flag : {u"overlayVisible"_s, u"overlayFolded"_s}) {
        // The key doubles as the stem of the row names, which keeps the rows of the two flags
        // apart in the test output.
        const QByteArray name = flag.toUtf8();
        QTest::newRow(name + " absent") << flag << QVariant() << QVariant(false);
        QTest::newRow(name.constData()) << flag << QVariant(true) << QVariant(true);
        QTest::newRow(name + " off") << flag << QVariant(false) << QVariant(false);
        QTest::newRow(name + ", a number") << flag << QVariant(1) << QVariant(false);
        QTest::newRow(name + ", other text") << flag << QVariant(u"yes"_s) << QVariant(false);
    }
    const QString height = u"overlayExpandedHeight"_s;
    // Zero is what the getter returns when no usable height is stored, so callers have to treat
    // 0.0 as "none kept".
    QTest::newRow("overlayExpandedHeight absent") << height << QVariant() << QVariant(0.0);
    QTest::newRow("overlayExpandedHeight") << height << QVariant(412.5) << QVariant(412.5);
    QTest::newRow("overlayExpandedHeight, a whole number")
        << height << QVariant(400) << QVariant(400.0);
    QTest::newRow("overlayExpandedHeight, text") << height << QVariant(u"400"_s) << QVariant(400.0);
    QTest::newRow("overlayExpandedHeight, other text")
        << height << QVariant(u"tall"_s) << QVariant(0.0);
    // A blind conversion would give a height of 1.0.
    QTest::newRow("overlayExpandedHeight, a flag") << height << QVariant(true) << QVariant(0.0);
}

void TestPrefs::readBack()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, expected);

    // A new directory for each row keeps an "absent" row from finding a value left by an earlier
    // one. It has to outlive both QSettings objects, as its destructor removes the files.
    QTemporaryDir dir;
    const QString file = dir.filePath(u"prefs.ini"_s);
    {
        QSettings settings(file, QSettings::IniFormat);
        if (stored.isValid()) {
            settings.setValue(key, stored);
        }
        QCOMPARE(read(key, settings), expected); // as written in this run
    }
    // Opened only after the block above has ended, because the destructor of the first QSettings
    // writes out its pending changes.
    const QSettings reopened(file, QSettings::IniFormat);
    QCOMPARE(read(key, reopened), expected); // after a restart
}

// Each value written differs from that getter's default, for example false for notify (default
// true) and 0.65 for the opacity (default 0.94). A setter that stored nothing, or used another key
// than its getter, would therefore show up as a default. Keep this so when adding a preference.
void TestPrefs::writtenValuesReadBack()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"prefs.ini"_s);
    {
        QSettings settings(file, QSettings::IniFormat);
        Prefs::setTab(settings, FeedTab::analysts);
        Prefs::setLastSeenId(settings, 340);
        Prefs::setNotify(settings, false);
        Prefs::setOverlayOpacity(settings, 0.65);
        Prefs::setWelcomed(settings, true);
        Prefs::setOverlayVisible(settings, true);
        Prefs::setOverlayFolded(settings, true);
        Prefs::setOverlayExpandedHeight(settings, 412.5);
    }
    const QSettings reopened(file, QSettings::IniFormat);
    // Reads the key without the getter, to pin the stored form itself. A setter and getter that
    // agreed on some other form, such as a number, would pass the next check but not this one.
    QCOMPARE(reopened.value(u"tab"_s).toString(), u"analysts"_s);
    QCOMPARE(Prefs::tab(reopened), FeedTab::analysts);
    QCOMPARE(Prefs::lastSeenId(reopened), 340);
    QCOMPARE(Prefs::notify(reopened), false);
    QCOMPARE(Prefs::overlayOpacity(reopened), 0.65);
    QCOMPARE(Prefs::welcomed(reopened), true);
    QCOMPARE(Prefs::overlayVisible(reopened), true);
    QCOMPARE(Prefs::overlayFolded(reopened), true);
    QCOMPARE(Prefs::overlayExpandedHeight(reopened), 412.5);
}

QTEST_GUILESS_MAIN(TestPrefs)
#include "tst_prefs.moc"
