// After a sleep, a change of the wall clock or the network's return, the feed is polled at once
// instead of at the end of the poll loop's wait; while the network is away the last list stays
// under the error line, with no alerts, and its return alerts only the stories that are new.
//
// The store, session and feed view run over the demo service as in the rest of the fault suite
// (FaultRig.h), with the wake watcher wired to the store as the application wires it. The wall
// clock is the manual clock's (setting it is a clock change, as the kernel reports one). The
// login manager cannot run here: the test itself owns its bus name on a private system bus
// (with-session-bus.sh, WITH_SYSTEM_BUS) and sends its PrepareForSleep signals. NetworkManager
// cannot run here either: a stand-in serves its state on that bus (WITH_NETWORK_MANAGER), and
// the process's real network information reads it through its NetworkManager backend.

#include "FaultRig.h"

#include "NotificationServerProbe.h"
#include "feed/DBusNotifier.h"
#include "shell/WakeWatcher.h"
#include "views/FeedView.h"
#include "views/MenuHeader.h"
#include "views/controls/LivePill.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDialog>
#include <QNetworkInformation>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString feedPath = u"api/feed/"_s;

// NetworkManager's states, as its stand-in takes them.
enum NetworkState : uint { disconnected = 20, localOnly = 50, connectedGlobal = 70 };
enum Connectivity : uint { none = 1, limited = 3, full = 4 };

// The fault suite's rig with the wake watcher the application builds beside its store.
struct WakeRig : FaultRig
{
    explicit WakeRig(StoreLaunch launch = {}) : FaultRig(std::move(launch))
    {
        QObject::connect(&watcher, &WakeWatcher::woke, &store, &FeedStore::pollNow);
    }

    int feedRequests() const { return int(requests(feedPath).size()); }

    WakeWatcher watcher{QDBusConnection::systemBus(), &clock};
};

enum class Cue { wokeFromSleep, clockSet, networkBack };

DemoCompany company(int id, const QString &ticker)
{
    return DemoCompany{id, QJsonValue(ticker), QJsonValue(ticker + u" Holdings"_s), QJsonValue()};
}

StoryStream::Story story(int id)
{
    return StoryStream::story(id, u"Story %1"_s.arg(id), TestDemoService::startTime(),
                              {company(1, u"ACME"_s)});
}

} // namespace

class TestWakeRefresh : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cuePollsAtOnce_data();
    void cuePollsAtOnce();
    void noCue_data();
    void noCue();
    void cuesDuringAPass_data();
    void cuesDuringAPass();
    void outageKeepsTheListAndAlertsOnlyNewStories();

private:
    WakeRig &newRig(StoreLaunch launch = {});
    void give(WakeRig &rig, Cue cue);
    //! The login manager tells that the computer goes to sleep (true) or woke (false).
    void prepareForSleep(bool sleeping, QDBusConnection bus);
    void prepareForSleep(bool sleeping) { prepareForSleep(sleeping, m_loginManager); }
    //! The stand-in NetworkManager takes the state; the process's network information follows.
    bool setNetwork(uint state, uint connectivity, QNetworkInformation::Reachability reachability);

    QDBusConnection m_loginManager{u"unset"_s};
    QDBusConnection m_impostor{u"unset"_s};
    WakeRig *m_rig = nullptr;
    NotificationServerProbe m_probe;
};

void TestWakeRefresh::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run through with-session-bus.sh");
    QVERIFY2(QDBusConnection::systemBus().isConnected(),
             "needs the private system bus of with-session-bus.sh (WITH_SYSTEM_BUS=1)");
    m_loginManager = QDBusConnection::connectToBus(QDBusConnection::SystemBus, u"login"_s);
    QVERIFY(m_loginManager.registerService(WakeWatcher::loginManagerService()));
    m_impostor = QDBusConnection::connectToBus(QDBusConnection::SystemBus, u"impostor"_s);
    QVERIFY(m_impostor.isConnected());

    // The application's default backend reads the stand-in NetworkManager.
    QVERIFY(QNetworkInformation::loadDefaultBackend());
    QCOMPARE(QNetworkInformation::instance()->backendName(), u"networkmanager"_s);
}

void TestWakeRefresh::init()
{
    QVERIFY(setNetwork(connectedGlobal, full, QNetworkInformation::Reachability::Online));
    if (NotificationServerProbe::serverExpected()) {
        m_probe.closeAll();
    }
}

void TestWakeRefresh::cleanup()
{
    // A rig lives on to the end of the process, but only the present one hears the cues.
    if (m_rig) {
        QObject::disconnect(&m_rig->watcher, nullptr, nullptr, nullptr);
        m_rig = nullptr;
    }
}

WakeRig &TestWakeRefresh::newRig(StoreLaunch launch)
{
    m_rig = new WakeRig(std::move(launch));
    return *m_rig;
}

void TestWakeRefresh::prepareForSleep(bool sleeping, QDBusConnection bus)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(WakeWatcher::loginManagerPath(),
                                   WakeWatcher::loginManagerInterface(), u"PrepareForSleep"_s);
    signal << sleeping;
    QVERIFY(bus.send(signal));
    // A call after it returns once the bus has passed the signal on.
    QVERIFY(bus.interface()->isServiceRegistered(WakeWatcher::loginManagerService()).value());
}

bool TestWakeRefresh::setNetwork(uint state, uint connectivity,
                                 QNetworkInformation::Reachability reachability)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.NetworkManager"_s, u"/control"_s,
        u"org.morvantide.test.StandInNetworkManager"_s, u"SetState"_s);
    call << state << connectivity;
    const QDBusMessage reply = QDBusConnection::systemBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning() << reply.errorMessage();
        return false;
    }
    return QTest::qWaitFor(
        [&] { return QNetworkInformation::instance()->reachability() == reachability; }, 5000);
}

void TestWakeRefresh::give(WakeRig &rig, Cue cue)
{
    switch (cue) {
    case Cue::wokeFromSleep:
        return prepareForSleep(false);
    case Cue::clockSet:
        // The wall clock jumps, as after a sleep that the monotonic clock did not count.
        return rig.clock.setNow(rig.clock.now().addSecs(5 * 60));
    case Cue::networkBack:
        QVERIFY(setNetwork(connectedGlobal, full, QNetworkInformation::Reachability::Online));
        return;
    }
}

void TestWakeRefresh::cuePollsAtOnce_data()
{
    QTest::addColumn<Cue>("cue");
    QTest::newRow("woke from sleep") << Cue::wokeFromSleep;
    QTest::newRow("wall clock set") << Cue::clockSet;
    QTest::newRow("network back") << Cue::networkBack;
}

void TestWakeRefresh::cuePollsAtOnce()
{
    QFETCH(Cue, cue);
    WakeRig &rig = newRig();
    QVERIFY(rig.loaded());
    QVERIFY(rig.started());
    if (cue == Cue::networkBack) {
        QVERIFY(setNetwork(disconnected, none, QNetworkInformation::Reachability::Disconnected));
    }
    rig.demo.service().addStories(3);
    const int requests = rig.feedRequests();
    const int sleeps = rig.clock.sleepsBegun(FaultRig::poll);

    // No time passes on the loop's clock: the cue alone starts the pass.
    give(rig, cue);
    QTRY_COMPARE(rig.feedRequests(), requests + 1);
    QTRY_VERIFY(rig.polled());
    QCOMPARE(rig.clock.sleepsBegun(FaultRig::poll), sleeps + 1);
    QCOMPARE(rig.store.items().first().id, rig.demo.service().stories().last().id);

    // Still the one loop, on its usual schedule from this pass.
    QVERIFY(rig.pass());
    QCOMPARE(rig.feedRequests(), requests + 2);
    QCOMPARE(rig.clock.sleepers(FaultRig::poll), 1); // one loop
}

void TestWakeRefresh::noCue_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("going to sleep") << u"sleep"_s;
    QTest::newRow("a wake told by another than the login manager") << u"impostor"_s;
    QTest::newRow("network lost") << u"network lost"_s;
    QTest::newRow("network back to the local network only") << u"local only"_s;
}

void TestWakeRefresh::noCue()
{
    QFETCH(QString, what);
    WakeRig &rig = newRig();
    QVERIFY(rig.loaded());
    QVERIFY(rig.started());
    QSignalSpy woke(&rig.watcher, &WakeWatcher::woke);
    const int requests = rig.feedRequests();

    if (what == u"sleep") {
        prepareForSleep(true);
    } else if (what == u"impostor") {
        prepareForSleep(false, m_impostor);
    } else {
        QVERIFY(setNetwork(disconnected, none, QNetworkInformation::Reachability::Disconnected));
        if (what == u"local only") {
            QVERIFY(setNetwork(localOnly, limited, QNetworkInformation::Reachability::Local));
        }
    }
    // Then a wake from the login manager, which comes after it on the bus: the one cue.
    prepareForSleep(false);
    QTRY_COMPARE(woke.size(), 1);
    QTRY_COMPARE(rig.feedRequests(), requests + 1);
    QTRY_VERIFY(rig.polled());
    QTest::qWait(200);
    QCOMPARE(woke.size(), 1);
    QCOMPARE(rig.feedRequests(), requests + 1);
}

void TestWakeRefresh::cuesDuringAPass_data()
{
    QTest::addColumn<bool>("passFails");
    QTest::newRow("the pass succeeds") << false;
    QTest::newRow("the pass fails") << true;
}

void TestWakeRefresh::cuesDuringAPass()
{
    // As on waking: the clock is set, the login manager tells of the wake, the network comes
    // back, each perhaps more than once, while the pass the first of them started still runs.
    QFETCH(bool, passFails);
    WakeRig &rig = newRig();
    // The pass is held by the service; the time-out must not end it first.
    rig.api.setTransferTimeout(20s);
    QVERIFY(rig.loaded());
    QVERIFY(rig.started());
    QVERIFY(setNetwork(disconnected, none, QNetworkInformation::Reachability::Disconnected));
    QSignalSpy woke(&rig.watcher, &WakeWatcher::woke);
    DemoService &service = rig.demo.service();
    service.forceFault(DemoFault::Kind::Stall, 1, feedPath);
    const int requests = rig.feedRequests();

    // Twice before the loop has turned: one pass.
    give(rig, Cue::clockSet);
    give(rig, Cue::clockSet);
    QTRY_COMPARE(service.stalledRequests(), 1);
    give(rig, Cue::wokeFromSleep);
    give(rig, Cue::wokeFromSleep);
    give(rig, Cue::networkBack);
    QTRY_COMPARE(woke.size(), 5);
    QCOMPARE(rig.feedRequests(), requests + 1);

    if (passFails) {
        // The connection breaks: what the pass asked may have gone out before the network was
        // back, so the next pass goes at once, and only one.
        service.setListening(false);
        service.setListening(true);
    } else {
        service.clearFaults();
    }
    const int passes = passFails ? 2 : 1;
    QTRY_COMPARE(rig.feedRequests(), requests + passes);
    QTRY_VERIFY(rig.polled());
    QTest::qWait(200);
    QCOMPARE(rig.feedRequests(), requests + passes);
    QCOMPARE(rig.store.error(), std::nullopt);
    QCOMPARE(rig.clock.sleepers(FaultRig::poll), 1); // one loop
}

void TestWakeRefresh::outageKeepsTheListAndAlertsOnlyNewStories()
{
    if (!NotificationServerProbe::serverExpected()) {
        QSKIP("needs the notification server of with-session-bus.sh (WITH_NOTIFICATIONS=1)");
    }
    StoreLaunch launch;
    launch.preferences = {{u"lastSeenId"_s, 100}};
    launch.storedAccount = DemoAccount{u"reader@morvantide.test"_s, u"pro"_s, true, QList<int>{1}};
    WakeRig &rig = newRig(std::move(launch));
    DemoService &service = rig.demo.service();
    service.scriptStories({story(102), story(101)});
    QVERIFY(rig.loaded());
    QVERIFY(rig.started());
    QTRY_COMPARE(m_probe.displayed(), 2);
    m_probe.closeAll();
    const QList<FeedItem> shown = rig.store.items();

    // The network goes, and with it the service.
    QVERIFY(setNetwork(disconnected, none, QNetworkInformation::Reachability::Disconnected));
    service.setListening(false);
    service.scriptStories({story(103), story(102), story(101)}); // not seen while away
    for (int round = 0; round < 3; ++round) {
        QVERIFY(rig.pass());
        QCOMPARE(rig.store.error(), u"Can't reach Morvantide. Check your connection."_s);
        QCOMPARE(rig.store.items(), shown);
        QCOMPARE(rig.view->content(), FeedView::Content::list);
        QCOMPARE(rig.view->menuHeader()->livePill()->state().label, u"Offline"_s);
    }
    QTest::qWait(200);
    QCOMPARE(m_probe.displayed(), 0);
    for (QWidget *window : QApplication::topLevelWidgets()) {
        QVERIFY2(!(window->isVisible() && qobject_cast<QDialog *>(window)),
                 "no dialog tells of the outage");
    }

    // Back: at once, without waiting for the next pass; only the new story alerts.
    service.setListening(true);
    const int requests = rig.feedRequests();
    QVERIFY(setNetwork(connectedGlobal, full, QNetworkInformation::Reachability::Online));
    QTRY_COMPARE(rig.store.error(), std::nullopt);
    QCOMPARE(rig.feedRequests(), requests + 1);
    QCOMPARE(rig.store.items().first().id, 103);
    QCOMPARE(rig.view->menuHeader()->livePill()->state().label, u"Live"_s);
    QTRY_COMPARE(m_probe.displayed(), 1);
    QTest::qWait(200);
    const QList<NotificationServerProbe::Shown> alerts = m_probe.closeAll();
    QCOMPARE(alerts.size(), 1);
    QCOMPARE(alerts.first().body, DBusNotifier::bodyFor(u"Story 103"_s, true));

    QVERIFY(rig.pass());
    QTest::qWait(200);
    QCOMPARE(m_probe.displayed(), 0);
}

QTEST_MAIN(TestWakeRefresh)
#include "tst_wake_refresh.moc"
