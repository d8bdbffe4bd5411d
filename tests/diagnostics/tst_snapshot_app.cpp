// The built application, started as a person would start it for a snapshot run: against a demo
// service in this process through the developer settings of the README, on a private session
// bus with a real keyring and a private X server, at a scale factor of 2, with all three
// development aids switched on and the floating feed shown at the last run. The clock is the
// real one: the run takes its 16.5 seconds. The pictures it writes are copied to
// <build>/renders.

#include "feed/Prefs.h"
#include "service/Config.h"

#include "DemoService.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QString buildDir()
{
    return qEnvironmentVariable("MORVANTIDE_TEST_BINARY_DIR");
}

// How many different colours a picture holds: a blank window has a handful.
qsizetype colours(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            seen.insert(image.pixel(x, y));
        }
    }
    return seen.size();
}

} // namespace

class TestSnapshotApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void snapshotRun();

private:
    DemoService m_demo;
};

void TestSnapshotApp::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run through with-session-bus.sh");
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run with WITH_X=1");
    QVERIFY(m_demo.listen());
}

void TestSnapshotApp::snapshotRun()
{
    {
        // The application's own preferences in the throwaway home: the floating feed showed at
        // the last run, the welcome note was dismissed.
        QSettings settings(Config::appId(), u"morvantide"_s);
        Prefs::setOverlayVisible(settings, true);
        Prefs::setWelcomed(settings, true);
    }
    QTemporaryDir out;
    QVERIFY(out.isValid());

    const QString base = m_demo.baseUrl().toString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"MORVANTIDE_API_BASE"_s, base);
    environment.insert(u"MORVANTIDE_SITE_BASE"_s, base);
    environment.insert(u"MORVANTIDE_COGNITO_DOMAIN"_s, base + u"auth"_s);
    environment.insert(u"MORVANTIDE_COGNITO_ENDPOINT"_s, base + u"idp/"_s);
    environment.insert(u"MORVANTIDE_UPDATE_FEED_URL"_s, base + u"desktop/linux/update.json"_s);
    environment.insert(u"MORVANTIDE_SNAPSHOT"_s, out.path());
    environment.insert(u"MORVANTIDE_DEBUG_WINDOWS"_s, u"1"_s);
    environment.insert(u"MORVANTIDE_DEBUG_SNAP"_s, u"1"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"QT_SCALE_FACTOR"_s, u"2"_s);

    QProcess app;
    app.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    app.start(buildDir() + u"/bin/morvantide"_s, {});
    QVERIFY(app.waitForStarted());
    // This process serves the feed: its event loop runs meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(app.state() == QProcess::NotRunning, 60000);
    const qint64 ranMs = clock.elapsed();
    const QString errors = QString::fromUtf8(app.readAllStandardError());
    QVERIFY2(app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0, qPrintable(errors));
    // It quit by itself after the sequence's 16.5 seconds (start-up and drawing take a little).
    QVERIFY2(ranMs >= 15000 && ranMs <= 40000, qPrintable(QString::number(ranMs)));

    // Exactly the two pictures, at twice their sizes in points.
    QStringList files = QDir(out.path()).entryList(QDir::Files);
    files.sort();
    QCOMPARE(files, (QStringList{u"menu.png"_s, u"overlay.png"_s}));
    const QImage menu(out.filePath(u"menu.png"_s));
    const QImage overlay(out.filePath(u"overlay.png"_s));
    QCOMPARE(menu.size(), QSize(840, 1160));
    QCOMPARE(overlay.size(), QSize(680, 720));
    QDir(buildDir()).mkpath(u"renders"_s);
    for (const QString &name : files) {
        const QString copy = buildDir() + u"/renders/snapshot-app-"_s + name;
        QFile::remove(copy);
        QVERIFY(QFile::copy(out.filePath(name), copy));
    }
    // The feed as the demo service serves it, not an empty window.
    bool feedAsked = false;
    for (const DemoRequest &request : m_demo.requests()) {
        feedAsked = feedAsked || request.path.startsWith(u"api/feed/"_s);
    }
    QVERIFY(feedAsked);
    QVERIFY2(colours(menu) > 200, qPrintable(QString::number(colours(menu))));
    QVERIFY2(colours(overlay) > 200, qPrintable(QString::number(colours(overlay))));

    const QStringList lines = errors.split(u'\n');
    for (const QString &line : lines) {
        if (line.contains(u" visible="_s) || line.startsWith(u"dropped "_s) ||
            line.startsWith(u"settled "_s)) {
            qInfo().noquote() << line;
        }
    }
    // The window log: the floating panel among the windows, in the log's shape.
    const QRegularExpression panelLine(
        uR"(^OverlayPanel visible=true frame=\((-?\d+\.\d+, ){3}-?\d+\.\d+\) level=3 title=Morvantide floating feed content=FeedView$)"_s);
    QVERIFY2(!lines.filter(panelLine).isEmpty(), qPrintable(errors));
    // The snap check: dropped with its top-right corner 25 in from the usable area's, then
    // where it came to rest.
    const QRegularExpression dropped(
        uR"(^dropped \((-?[\d.]+), (-?[\d.]+), ([\d.]+), ([\d.]+)\) visible \((-?[\d.]+), (-?[\d.]+), ([\d.]+), ([\d.]+)\)$)"_s);
    const QStringList droppedLines = lines.filter(dropped);
    QCOMPARE(droppedLines.size(), 1);
    const QRegularExpressionMatch drop = dropped.match(droppedLines.first());
    const auto at = [&](int i) { return drop.captured(i).toDouble(); };
    QCOMPARE(at(1) + at(3), at(5) + at(7) - 25);
    QCOMPARE(at(2), at(6) + 25);
    const QRegularExpression settled(uR"(^settled \((-?\d+\.\d+, ){3}-?\d+\.\d+\)$)"_s);
    QCOMPARE(lines.filter(settled).size(), 1);
    QVERIFY(lines.indexOf(droppedLines.first()) < lines.indexOf(lines.filter(settled).first()));
}

QTEST_MAIN(TestSnapshotApp)
#include "tst_snapshot_app.moc"
