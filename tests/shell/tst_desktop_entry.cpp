#include "service/Config.h"
#include "shell/SingleInstance.h"

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

QString binaryDir()
{
    return qEnvironmentVariable("MORVANTIDE_TEST_BINARY_DIR");
}

//! Runs a command to its end and returns its standard output; fails the test on a non-zero exit.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << program << arguments
                             << "failed:" << QString::fromLocal8Bit(process.readAllStandardError());
        return QByteArray("<failed>");
    }
    return process.readAllStandardOutput();
}

} // namespace

//! The installed desktop entry on a desktop without a tray or desktop environment (Xvfb, private
//! bus, throwaway XDG folders): registered as the "morvantide" scheme handler, a real xdg-open
//! of a "morvantide:" URL launches the application, which hands the URL to the running instance.
class DesktopEntryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void xdgOpenReachesTheRunningInstance();
    void windowsBelongToTheEntry();
};

void DesktopEntryTest::initTestCase()
{
    QVERIFY2(!qEnvironmentVariable("DISPLAY").isEmpty(),
             "run through with-session-bus.sh with WITH_X=1");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    const QString entry = binaryDir() + QStringLiteral("/share/applications/") + Config::appId() +
                          QStringLiteral(".desktop");
    QVERIFY(run(QStringLiteral("desktop-file-validate"), {entry}) != "<failed>");

    const QString script = qEnvironmentVariable("MORVANTIDE_TEST_SOURCE_DIR") +
                           QStringLiteral("/scripts/register-url-handler.sh");
    QVERIFY(run(script, {binaryDir() + QStringLiteral("/bin/morvantide")}) != "<failed>");
    QCOMPARE(run(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                              QStringLiteral("x-scheme-handler/morvantide")})
                 .trimmed(),
             (Config::appId() + QStringLiteral(".desktop")).toUtf8());
}

void DesktopEntryTest::xdgOpenReachesTheRunningInstance()
{
    SingleInstance instance(Config::appId(), QDBusConnection::sessionBus());
    QCOMPARE(instance.start({}), SingleInstance::Role::Primary);
    QSignalSpy openRequested(&instance, &SingleInstance::openRequested);

    const QString callback =
        QStringLiteral("morvantide://auth/callback?code=9f3a-c0de&state=m.AbC_dEf-123");
    QProcess xdgOpen;
    xdgOpen.setProcessChannelMode(QProcess::ForwardedChannels);
    xdgOpen.start(QStringLiteral("xdg-open"), {callback});
    QTRY_COMPARE_WITH_TIMEOUT(openRequested.size(), 1, 30000);
    QCOMPARE(openRequested.at(0).at(0).value<QList<QUrl>>(),
             QList<QUrl>{QUrl(callback, QUrl::StrictMode)});
    QTRY_VERIFY_WITH_TIMEOUT(xdgOpen.state() == QProcess::NotRunning, 30000);
    QCOMPARE(xdgOpen.exitCode(), 0);
}

// Started with an X display and no platform chosen, the application runs on X11, and its
// windows carry the class the entry names, so that the desktop puts them under the entry.
void DesktopEntryTest::windowsBelongToTheEntry()
{
    const QString entry = binaryDir() + QStringLiteral("/share/applications/") + Config::appId() +
                          QStringLiteral(".desktop");
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString wmClass;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("StartupWMClass=")) {
            wmClass = QString::fromUtf8(line.mid(15)).trimmed();
        }
    }
    QVERIFY2(!wmClass.isEmpty(), "the entry names its windows' class");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("MORVANTIDE_API_BASE"),
                       QStringLiteral("http://127.0.0.1:9/"));
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(binaryDir() + QStringLiteral("/bin/morvantide"), {});
    QVERIFY(app.waitForStarted());
    // Without a tray the feed opens in the floating panel shortly after the start.
    QByteArray found;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(found = run(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--pid"), QString::number(app.processId())})
                      .trimmed())
                .isEmpty() &&
            found != "<failed>",
        20000);
    const QByteArray window = found.split('\n').first();
    const QByteArray property =
        run(QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::fromLatin1(window), QStringLiteral("WM_CLASS")});
    // WM_CLASS(STRING) = "instance", "class"
    QVERIFY2(property.trimmed().endsWith(", \"" + wmClass.toUtf8() + '"'), property.constData());

    QFile maps(QStringLiteral("/proc/%1/maps").arg(app.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QVERIFY(maps.readAll().contains("libqxcb.so"));
    app.terminate();
    QVERIFY(app.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(DesktopEntryTest)
#include "tst_desktop_entry.moc"
