/*
 * Checks that a second start of the application hands its request to the instance already on the
 * session bus and then leaves. One SingleInstance, started in initTestCase, owns the bus name for
 * the whole run; signal spies watch it while a child process, another bus connection or a second
 * SingleInstance calls it. It can answer only while this process spins its event loop, so the way
 * a test waits decides whether the running instance seems alive or silent. Calls missed during a
 * blocking wait are delivered later, so a test that blocks must collect them before it ends.
 */
#include "service/Config.h"
#include "shell/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

QString appBinary()
{
    // The variable has to name the build directory: when it is unset the result is
    // /bin/morvantide, outside the build tree.
    return qEnvironmentVariable("MORVANTIDE_TEST_BINARY_DIR") + QStringLiteral("/bin/morvantide");
}

} // namespace

//! The single running instance on a private session bus: this test process is the first
//! instance and the built application binary is launched as the second one, as the desktop
//! would launch it.
class SingleInstanceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void objectPath_data();
    void objectPath();
    void secondLaunchForwardsAndExits_data();
    void secondLaunchForwardsAndExits();
    void actionsArrive();
    void silentInstanceIsAskedTwice();
    void launchBesideASilentInstanceExits();
    void withoutBusRunsAlone();
    void cleanupTestCase();

private:
    SingleInstance *m_instance = nullptr;
};

void SingleInstanceTest::initTestCase()
{
    // Without a bus start() returns Alone, as withoutBusRunsAlone() shows, so a missing bus is
    // reported here by its cause and not as a wrong role below.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run through with-session-bus.sh");
    m_instance = new SingleInstance(Config::appId(), QDBusConnection::sessionBus(), this);
    QCOMPARE(m_instance->start({}), SingleInstance::Role::Primary);
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(Config::appId()));
}

void SingleInstanceTest::cleanupTestCase()
{
    // Deleted here rather than by its parent, so that the release of the name can be checked. A
    // QObject leaves its parent when it is destroyed, so there is no second delete.
    delete m_instance;
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(Config::appId()));
}

void SingleInstanceTest::objectPath_data()
{
    QTest::addColumn<QString>("appId");
    QTest::addColumn<QString>("path");
    QTest::newRow("dots") << QStringLiteral("com.morvantide.desktop")
                          << QStringLiteral("/com/morvantide/desktop");
    // A dash may stand in a bus name but not in an object path, whose elements take letters,
    // digits and underscores; my-app therefore becomes my_app.
    QTest::newRow("dash") << QStringLiteral("org.example.my-app")
                          << QStringLiteral("/org/example/my_app");
}

void SingleInstanceTest::objectPath()
{
    QFETCH(QString, appId);
    QFETCH(QString, path);
    QCOMPARE(SingleInstance::objectPath(appId), path);
}

void SingleInstanceTest::secondLaunchForwardsAndExits_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<QUrl>>("opened");
    QTest::newRow("no arguments activates") << QStringList{} << QList<QUrl>{};
    QTest::newRow("at login activates")
        << QStringList{QStringLiteral("--at-login")} << QList<QUrl>{};
    const QString callback = QStringLiteral("morvantide://auth/callback?code=a%2Fb&state=m.q-_z");
    QTest::newRow("callback opens")
        << QStringList{callback} << QList<QUrl>{QUrl(callback, QUrl::StrictMode)};
    // The word after -platform is that option's value. Neither word may turn up among the
    // addresses, so one URL is expected from three arguments.
    QTest::newRow("callback after a toolkit option")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"), callback}
        << QList<QUrl>{QUrl(callback, QUrl::StrictMode)};
    const QString other = QStringLiteral("morvantide:open");
    // Both addresses must arrive in one openRequested signal and in the order given, since the
    // lists are compared element by element.
    QTest::newRow("two addresses")
        << QStringList{callback, other}
        << QList<QUrl>{QUrl(callback, QUrl::StrictMode), QUrl(other, QUrl::StrictMode)};
}

void SingleInstanceTest::secondLaunchForwardsAndExits()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<QUrl>, opened);
    // The spies exist before the process starts, so a signal sent early in its life is still
    // counted.
    QSignalSpy activated(m_instance, &SingleInstance::activated);
    QSignalSpy openRequested(m_instance, &SingleInstance::openRequested);

    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(appBinary(), arguments);
    QVERIFY(second.waitForStarted());
    // The first instance answers from its event loop, so wait by spinning it.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    // The exit code means something only after a normal exit, so the status is checked first.
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    // A launch causes exactly one of the two signals: a request with addresses does not also count
    // as an activation.
    if (opened.isEmpty()) {
        QCOMPARE(activated.size(), 1);
        QCOMPARE(openRequested.size(), 0);
    } else {
        QCOMPARE(activated.size(), 0);
        QCOMPARE(openRequested.size(), 1);
        QCOMPARE(openRequested.at(0).at(0).value<QList<QUrl>>(), opened);
    }
    // Still the one instance.
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(Config::appId()));
}

void SingleInstanceTest::actionsArrive()
{
    // A separate connection stands in for another client on the bus.
    QDBusConnection client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
    QSignalSpy actionRequested(m_instance, &SingleInstance::actionRequested);
    QSignalSpy openRequested(m_instance, &SingleInstance::openRequested);

    QDBusMessage action = QDBusMessage::createMethodCall(
        Config::appId(), SingleInstance::objectPath(Config::appId()),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("ActivateAction"));
    // The three arguments travel as a string, an array of variants and a string-to-variant map,
    // the signature ActivateAction has in the desktop interface.
    action << QStringLiteral("quit") << QVariantList{} << QVariantMap{};
    client.asyncCall(action);
    QVERIFY(actionRequested.wait(5000));
    QCOMPARE(actionRequested.at(0).at(0).toString(), QStringLiteral("quit"));

    // Relative or unreadable addresses are dropped; nothing is left to open.
    QDBusMessage open = QDBusMessage::createMethodCall(
        Config::appId(), SingleInstance::objectPath(Config::appId()),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
    open << QStringList{QStringLiteral("relative/path"), QStringLiteral("http://[bad")}
         << QVariantMap{};
    // BlockWithGui keeps the event loop running during the wait. Caller and receiver share this
    // thread, so a plain blocking call would wait for an answer that cannot be given until the 5
    // seconds are over.
    const QDBusMessage reply = client.call(open, QDBus::BlockWithGui, 5000);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(openRequested.size(), 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
}

// The running instance (this test, its event loop blocked by the caller's wait) does not answer:
// the launch asks twice and then gives up instead of running beside it.
void SingleInstanceTest::silentInstanceIsAskedTwice()
{
    QSignalSpy openRequested(m_instance, &SingleInstance::openRequested);
    // A bus name belongs to a connection, so the second instance needs its own one to meet the
    // name as already taken.
    QDBusConnection other =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
    {
        SingleInstance second(Config::appId(), other);
        // No answer can come while start() holds this thread, so a short limit only shortens the
        // test.
        second.setForwardTimeout(std::chrono::milliseconds(300));
        const QUrl callback(QStringLiteral("morvantide://auth/callback?code=c&state=m.s"));
        QCOMPARE(second.start({callback}), SingleInstance::Role::Unanswered);
    }
    // This instance still owns the name; the two calls it missed arrive once it listens again.
    QCOMPARE(QDBusConnection::sessionBus().interface()->serviceOwner(Config::appId()).value(),
             QDBusConnection::sessionBus().baseService());
    QTRY_COMPARE(openRequested.size(), 2);
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}

void SingleInstanceTest::launchBesideASilentInstanceExits()
{
    QProcess second;
    second.setProcessChannelMode(QProcess::SeparateChannels);
    second.start(appBinary(), {QStringLiteral("morvantide://auth/callback?code=c&state=m.s")});
    QVERIFY(second.waitForStarted());
    // Blocks this process's event loop, so the running instance stays silent throughout.
    const bool ended = second.waitForFinished(30000);
    // A failed QVERIFY2 returns from the function at once, so a process that hangs is ended before
    // it.
    if (!ended) {
        second.kill();
        second.waitForFinished();
    }
    QVERIFY2(ended, "the second launch kept running beside the first");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(second.readAllStandardError()).trimmed(),
             QStringLiteral("Morvantide is already running but does not answer. Quit it, or wait "
                            "a moment and try again."));
    // The name would also be registered if the second launch had taken it over. Comparing its
    // owner with this connection's unique name tells the two cases apart.
    QCOMPARE(QDBusConnection::sessionBus().interface()->serviceOwner(Config::appId()).value(),
             QDBusConnection::sessionBus().baseService());
    // Let the calls it missed arrive now, before the next test listens.
    QSignalSpy openRequested(m_instance, &SingleInstance::openRequested);
    // The spy is in time although the process has ended: the two calls are delivered only now that
    // the loop spins. Left uncollected, they would reach a later test's spy.
    QTRY_COMPARE(openRequested.size(), 2);
}

void SingleInstanceTest::withoutBusRunsAlone()
{
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/morvantide-bus"), QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    SingleInstance alone(Config::appId(), none);
    // With no bus there is nobody to forward the address to, so the role is Alone and not
    // Unanswered, which stands for an owner that stays silent.
    QCOMPARE(alone.start({QUrl(QStringLiteral("morvantide://x"))}), SingleInstance::Role::Alone);
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
