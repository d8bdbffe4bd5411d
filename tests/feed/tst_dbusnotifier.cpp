// Desktop alerts against a real notification server (dunst) on a private bus, and against a
// bus with no server at all; see WITH_NOTIFICATIONS in tests/support/with-session-bus.sh.
// dunst shows summary, body and actions; it does not report the icon's name or the hints, so
// those are read off the bus itself (dbus-monitor) as the server receives them.
// On the bus without the wrapper's server, the tests start their own and replace them mid-run:
// dunst, which reads body markup or not as configured, and, where the server must answer late
// on the test's word (no real server can be made to), a recording server of the test's own.

#include "feed/DBusNotifier.h"

#include "NotificationServer.h"
#include "NotificationServerProbe.h"
#include "RecordingNotificationServer.h"

#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>

using namespace Qt::StringLiterals;

// Counts a marker signal that another client sends after its others: once it has arrived, the
// signals that client sent before it have been delivered too.
class Marker : public QObject
{
    Q_OBJECT

public:
    int arrived = 0;

public Q_SLOTS:
    void arrive() { ++arrived; }
};

namespace {

//! The bodies of the alerts shown now, sorted, as they are closed.
QStringList closeAllBodies(NotificationServerProbe &probe)
{
    QStringList bodies;
    for (const auto &shown : probe.closeAll()) {
        bodies << shown.body;
    }
    bodies.sort();
    return bodies;
}

} // namespace

class TestDBusNotifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bodyFor_data();
    void bodyFor();
    void postsTitleAndBodyAsText();
    void sameIdentifierReplaces();
    void saysWhoSentIt();
    void serverFindsTheIcon_data();
    void serverFindsTheIcon();
    void clickOnStoryAlertReportsIt();
    void signalsFromOtherClientsIgnored_data();
    void signalsFromOtherClientsIgnored();
    void noServerDropsSilently();
    void followsTheServerThatReplacedIt_data();
    void followsTheServerThatReplacedIt();
    void callFindsTheServerGone();
    void oldNumbersForgottenAfterRestart_data();
    void oldNumbersForgottenAfterRestart();
    void replacingServerAnswersLate_data();
    void replacingServerAnswersLate();

private:
    static Alert story(qint64 id, QString title, QString body)
    {
        return Alert{QStringLiteral("story-%1").arg(id), std::move(title), std::move(body), id,
                     true};
    }
    static Alert summary(qint64 id, QString title)
    {
        return Alert{QStringLiteral("more-%1").arg(id), std::move(title),
                     QStringLiteral("Open Morvantide in the system tray to read them."),
                     std::nullopt, false};
    }
};

void TestDBusNotifier::bodyFor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("markup");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain server") << u"Q&A <b>x</b>"_s << false << u"Q&A <b>x</b>"_s;
    QTest::newRow("markup server")
        << u"Q&A <b>x</b>"_s << true << u"Q&amp;A &lt;b&gt;x&lt;/b&gt;"_s;
    QTest::newRow("entity stays text") << u"&amp;"_s << true << u"&amp;amp;"_s;
    QTest::newRow("nothing to escape") << u"Earnings \"beat\""_s << true << u"Earnings \"beat\""_s;
}

void TestDBusNotifier::bodyFor()
{
    QFETCH(QString, text);
    QFETCH(bool, markup);
    QFETCH(QString, expected);
    QCOMPARE(DBusNotifier::bodyFor(text, markup), expected);
}

void TestDBusNotifier::postsTitleAndBodyAsText()
{
    if (!NotificationServerProbe::serverExpected()) {
        QSKIP("needs the notification server of with-session-bus.sh (WITH_NOTIFICATIONS=1)");
    }
    NotificationServerProbe probe;
    probe.closeAll();
    DBusNotifier notifier(QDBusConnection::sessionBus(), u"Morvantide"_s, u"com.test.app"_s);

    notifier.post(story(5, u"ACME, BETA"_s, u"Q&A <b>results</b>"_s));
    notifier.post(summary(5, u"2 more stories on your stocks"_s));
    notifier.post(story(6, u"R&D"_s, u"R&D <i>update</i>"_s));
    QTRY_COMPARE(probe.displayed(), 3);

    const auto shown = probe.closeAll(); // newest first
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown[0].summary, u"R&D"_s); // the summary is never markup: sent as it is
    QCOMPARE(shown[0].body, u"R&amp;D &lt;i&gt;update&lt;/i&gt;"_s);
    QCOMPARE(shown[1].summary, u"2 more stories on your stocks"_s);
    QCOMPARE(shown[1].appName, u"Morvantide"_s);
    QCOMPARE(shown[2].summary, u"ACME, BETA"_s);
    // dunst reads body markup: the title arrives escaped, so it shows as written.
    QCOMPARE(shown[2].body, u"Q&amp;A &lt;b&gt;results&lt;/b&gt;"_s);
}

// Every alert, a story's or the summary's, names its icon and its desktop entry, so the server
// shows who sent it.
void TestDBusNotifier::saysWhoSentIt()
{
    if (!NotificationServerProbe::serverExpected()) {
        QSKIP("needs the notification server of with-session-bus.sh (WITH_NOTIFICATIONS=1)");
    }
    QProcess monitor;
    monitor.start(u"dbus-monitor"_s,
                  {u"--session"_s, u"type='method_call',interface='org.freedesktop."
                                   u"Notifications',member='Notify'"_s});
    QVERIFY(monitor.waitForStarted());
    // It says so once it watches.
    QVERIFY(monitor.waitForReadyRead(5000));
    NotificationServerProbe probe;
    probe.closeAll();
    DBusNotifier notifier(QDBusConnection::sessionBus(), u"Morvantide"_s, u"com.test.app"_s);
    notifier.post(story(11, u"ACME"_s, u"first"_s));
    notifier.post(summary(11, u"2 more stories on your stocks"_s));
    QTRY_COMPARE(probe.displayed(), 2);

    QByteArray seen;
    QTRY_VERIFY((seen += monitor.readAll()).count("member=Notify") == 2);
    monitor.kill();
    monitor.waitForFinished();
    qsizetype from = 0;
    for (int call = 0; call < 2; ++call) {
        from = seen.indexOf("member=Notify", from);
        QVERIFY(from >= 0);
        const qsizetype end = seen.indexOf("method call", from);
        const QList<QByteArray> lines = seen.mid(from, end < 0 ? -1 : end - from).split('\n');
        // Its arguments: the application's name, the id it replaces, the icon, ...
        QVERIFY(lines.size() > 3);
        QCOMPARE(lines.at(1).trimmed(), QByteArray("string \"Morvantide\""));
        QCOMPARE(lines.at(3).trimmed(), QByteArray("string \"com.test.app\""));
        // ... and among the hints, the desktop entry.
        const QByteArray rest = lines.mid(4).join(' ').simplified();
        QVERIFY2(rest.contains("string \"desktop-entry\" variant string \"com.test.app\""),
                 rest.constData());
        from += 1;
    }
    probe.closeAll();
}

void TestDBusNotifier::serverFindsTheIcon_data()
{
    QTest::addColumn<QString>("folder");
    // The build tree holds the icon as the package installs it; the user's icon theme does not.
    QTest::newRow("run from the build tree") << u"build"_s;
    QTest::newRow("folder with a space") << u"my builds"_s;
}

void TestDBusNotifier::serverFindsTheIcon()
{
    if (!NotificationServerProbe::serverExpected()) {
        QSKIP("needs the notification server of with-session-bus.sh (WITH_NOTIFICATIONS=1)");
    }
    QFETCH(QString, folder);
    // The icon as the build draws it, in the layout beside the executable.
    const QString built = qEnvironmentVariable("MORVANTIDE_TEST_BINARY_DIR") +
                          u"/share/icons/hicolor/128x128/apps/com.morvantide.desktop.png"_s;
    QVERIFY2(QFileInfo::exists(built), qPrintable(built));
    QTemporaryDir scratch;
    const QString apps = scratch.filePath(folder + u"/share/icons/hicolor/128x128/apps"_s);
    QVERIFY(QDir().mkpath(apps));
    const QString icon = apps + u"/com.morvantide.desktop.png"_s;
    QVERIFY(QFile::copy(built, icon));

    NotificationServerProbe probe;
    probe.closeAll();
    // The name alone: dunst, as configured by default, looks in no theme that holds it.
    {
        DBusNotifier named(QDBusConnection::sessionBus(), u"Morvantide"_s,
                           u"com.morvantide.desktop"_s);
        named.post(story(11, u"ACME"_s, u"by name"_s));
        QTRY_COMPARE(probe.displayed(), 1);
    }
    DBusNotifier notifier(QDBusConnection::sessionBus(), u"Morvantide"_s,
                          u"com.morvantide.desktop"_s, icon);
    notifier.post(story(12, u"ACME"_s, u"with its image"_s));
    QTRY_COMPARE(probe.displayed(), 2);
    const QList<NotificationServerProbe::Shown> shown = probe.closeAll();
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown.at(1).iconPath.isEmpty(), qPrintable(shown.at(1).iconPath));
    QCOMPARE(shown.at(0).iconPath, icon);
}

void TestDBusNotifier::sameIdentifierReplaces()
{
    if (!NotificationServerProbe::serverExpected()) {
        QSKIP("needs the notification server of with-session-bus.sh (WITH_NOTIFICATIONS=1)");
    }
    NotificationServerProbe probe;
    probe.closeAll();
    DBusNotifier notifier(QDBusConnection::sessionBus(), u"Morvantide"_s, u"com.test.app"_s);

    notifier.post(story(7, u"ACME"_s, u"first"_s));
    QTRY_COMPARE(probe.displayed(), 1);
    notifier.post(story(8, u"BETA"_s, u"other"_s));
    QTRY_COMPARE(probe.displayed(), 2);
    notifier.post(story(7, u"ACME"_s, u"second"_s));
    notifier.post(story(9, u"GAMA"_s, u"marker"_s));
    QTRY_COMPARE(probe.displayed(), 3);

    QCOMPARE(closeAllBodies(probe), (QStringList{u"marker"_s, u"other"_s, u"second"_s}));
}

void TestDBusNotifier::clickOnStoryAlertReportsIt()
{
    if (!NotificationServerProbe::serverExpected()) {
        QSKIP("needs the notification server of with-session-bus.sh (WITH_NOTIFICATIONS=1)");
    }
    NotificationServerProbe probe;
    probe.closeAll();
    DBusNotifier notifier(QDBusConnection::sessionBus(), u"Morvantide"_s, u"com.test.app"_s);
    QSignalSpy activated(&notifier, &Notifier::activated);

    // The summary alert carries no action: invoking it must report nothing, and since the
    // server's signals arrive in order, the story's click below comes first in the spy.
    notifier.post(summary(40, u"1 more stories on your stocks"_s));
    QTRY_COMPARE(probe.displayed(), 1);
    probe.invokeAction(0);
    probe.closeAll();

    notifier.post(story(41, u"ACME"_s, u"Story"_s));
    QTRY_COMPARE(probe.displayed(), 1);
    probe.invokeAction(0);
    QTRY_COMPARE(activated.size(), 1);
    QCOMPARE(activated[0][0].toString(), u"story-41"_s);
    QCOMPARE(activated[0][1].toLongLong(), 41);
}

void TestDBusNotifier::signalsFromOtherClientsIgnored_data()
{
    QTest::addColumn<QString>("forged");
    QTest::newRow("a click") << u"ActionInvoked"_s;
    QTest::newRow("a close, then a click") << u"NotificationClosed"_s;
}

// The server's signals reach every client on the bus, and any client can send signals of the
// same name: only the notification server's own count.
void TestDBusNotifier::signalsFromOtherClientsIgnored()
{
    QFETCH(QString, forged);
    if (!NotificationServerProbe::serverExpected()) {
        QSKIP("needs the notification server of with-session-bus.sh (WITH_NOTIFICATIONS=1)");
    }
    NotificationServerProbe probe;
    probe.closeAll();
    DBusNotifier notifier(QDBusConnection::sessionBus(), u"Morvantide"_s, u"com.test.app"_s);
    QSignalSpy activated(&notifier, &Notifier::activated);

    // The server numbers its alerts one after the other: the story's number follows that of
    // an alert closed just before.
    notifier.post(summary(60, u"Numbering"_s));
    QTRY_COMPARE(probe.displayed(), 1);
    const QList<NotificationServerProbe::Shown> closed = probe.closeAll();
    QCOMPARE(closed.size(), 1);
    const uint storyServerId = uint(closed.constFirst().id) + 1;
    notifier.post(story(61, u"ACME"_s, u"Story"_s));
    QTRY_COMPARE(probe.displayed(), 1);

    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"other"_s);
    QVERIFY(other.isConnected());
    const auto send = [&](const QString &path, const QString &interface, const QString &member,
                          const QVariantList &arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
        signal.setArguments(arguments);
        QVERIFY(other.send(signal));
    };
    Marker marker;
    QVERIFY(QDBusConnection::sessionBus().connect(other.baseService(), u"/marker"_s,
                                                  u"com.test.Marker"_s, u"Done"_s, &marker,
                                                  SLOT(arrive())));
    // A round trip: the bus has the rule for the marker before anything is sent.
    QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                       u"org.freedesktop.DBus"_s, u"GetId"_s));
    const QString path = u"/org/freedesktop/Notifications"_s;
    const QString interface = u"org.freedesktop.Notifications"_s;
    if (forged == u"NotificationClosed") {
        send(path, interface, forged, {storyServerId, 2u});
    }
    send(path, interface, u"ActionInvoked"_s, {storyServerId, u"default"_s});
    send(u"/marker"_s, u"com.test.Marker"_s, u"Done"_s, {});
    QTRY_COMPARE(marker.arrived, 1);
    QCOMPARE(activated.size(), 0);

    // The server's own click still opens the story.
    probe.invokeAction(0);
    QTRY_COMPARE(activated.size(), 1);
    QCOMPARE(activated[0][1].toLongLong(), 61);
    QDBusConnection::disconnectFromBus(u"other"_s);
}

void TestDBusNotifier::noServerDropsSilently()
{
    if (NotificationServerProbe::serverExpected()) {
        QSKIP("runs on the bus without a notification server");
    }
    DBusNotifier notifier(QDBusConnection::sessionBus(), u"Morvantide"_s, u"com.test.app"_s);
    QSignalSpy activated(&notifier, &Notifier::activated);
    QVERIFY(QDBusConnection::sessionBus().isConnected());

    notifier.post(story(1, u"ACME"_s, u"Story"_s));
    notifier.post(summary(1, u"1 more stories on your stocks"_s));
    // The bus answers at once that nobody owns the name; give the replies time to arrive.
    QTest::qWait(200);
    QCOMPARE(activated.size(), 0);
}

namespace {

//! Whether the test may start notification servers of its own: a display, and no server of
//! the wrapper's holding the name.
bool ownServersPossible()
{
    return !NotificationServerProbe::serverExpected() && qEnvironmentVariableIsSet("DISPLAY");
}

} // namespace

void TestDBusNotifier::followsTheServerThatReplacedIt_data()
{
    using Markup = NotificationServer::Markup;
    QTest::addColumn<NotificationServer::Markup>("first");
    QTest::addColumn<NotificationServer::Markup>("then");
    QTest::addColumn<QString>("firstBody");
    QTest::addColumn<QString>("thenBody");

    const QString text = u"Q&A <b>x</b>"_s;
    const QString escaped = u"Q&amp;A &lt;b&gt;x&lt;/b&gt;"_s;
    QTest::newRow("replaced by one that accepts markup")
        << Markup::None << Markup::Full << text << escaped;
    QTest::newRow("replaced by one that shows text as written")
        << Markup::Full << Markup::None << escaped << text;
}

// The notification server is restarted with other settings, or replaced by another program,
// while the app runs: each alert's body is written for the server that shows it.
void TestDBusNotifier::followsTheServerThatReplacedIt()
{
    QFETCH(NotificationServer::Markup, first);
    QFETCH(NotificationServer::Markup, then);
    QFETCH(QString, firstBody);
    QFETCH(QString, thenBody);
    if (!ownServersPossible()) {
        QSKIP("starts its own notification servers: needs WITH_X=1 without WITH_NOTIFICATIONS");
    }
    auto server = std::make_unique<NotificationServer>(first);
    QVERIFY(server->isServing());
    DBusNotifier notifier(QDBusConnection::sessionBus(), u"Morvantide"_s, u"com.test.app"_s);
    {
        NotificationServerProbe probe;
        notifier.post(story(70, u"ACME"_s, u"Q&A <b>x</b>"_s));
        QTRY_COMPARE(probe.displayed(), 1);
        const auto shown = probe.closeAll();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].body, firstBody);
    }

    server.reset();
    server = std::make_unique<NotificationServer>(then);
    QVERIFY(server->isServing());
    NotificationServerProbe probe;
    notifier.post(story(71, u"ACME"_s, u"Q&A <b>x</b>"_s));
    QTRY_COMPARE(probe.displayed(), 1);
    const auto shown = probe.closeAll();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].body, thenBody);
}

// The server is replaced, and the bus's answer to the alert sent to the one that left arrives
// before the signal that says the name changed hands (QtDBus does not keep the two in order; on
// a busy machine the answer came first now and then): the alert goes to the new server all the
// same, and the late signal forgets nothing of it. Here the signal is held back until the alert
// shows.
void TestDBusNotifier::callFindsTheServerGone()
{
    if (!ownServersPossible()) {
        QSKIP("starts its own notification servers: needs WITH_X=1 without WITH_NOTIFICATIONS");
    }
    auto server = std::make_unique<NotificationServer>(NotificationServer::Markup::None);
    QVERIFY(server->isServing());
    DBusNotifier notifier(QDBusConnection::sessionBus(), u"Morvantide"_s, u"com.test.app"_s);
    QSignalSpy activated(&notifier, &Notifier::activated);
    {
        NotificationServerProbe probe;
        notifier.post(story(80, u"ACME"_s, u"Before"_s));
        QTRY_COMPARE(probe.displayed(), 1);
        probe.closeAll();
    }

    auto *watcher = notifier.findChild<QDBusServiceWatcher *>();
    QVERIFY(watcher);
    QVERIFY(disconnect(watcher, nullptr, &notifier, nullptr));
    QList<QStringList> held;
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [&held](const QString &service, const QString &oldOwner, const QString &newOwner) {
                held.append({service, oldOwner, newOwner});
            });
    server.reset();
    server = std::make_unique<NotificationServer>(NotificationServer::Markup::Full);
    QVERIFY(server->isServing());

    NotificationServerProbe probe;
    notifier.post(story(81, u"ACME"_s, u"Q&A"_s));
    QTRY_COMPARE(probe.displayed(), 1);
    QTRY_COMPARE(held.size(), 2);
    for (const QStringList &change : std::as_const(held)) {
        QVERIFY(QMetaObject::invokeMethod(&notifier, "handleOwnerChanged",
                                          Q_ARG(QString, change[0]), Q_ARG(QString, change[1]),
                                          Q_ARG(QString, change[2])));
    }
    // Written for the server that showed it, and a click on it still opens its story.
    probe.invokeAction(0);
    QTRY_COMPARE(activated.size(), 1);
    QCOMPARE(activated[0][0].toString(), u"story-81"_s);
    const auto shown = probe.closeAll();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].body, u"Q&amp;A"_s);
}

void TestDBusNotifier::oldNumbersForgottenAfterRestart_data()
{
    QTest::addColumn<bool>("postedAgain");
    QTest::newRow("a click on another program's alert") << false;
    QTest::newRow("the story posted again") << true;
}

// A restarted server numbers its alerts from the start again: the number our story had with the
// server that went away now names another program's alert.
void TestDBusNotifier::oldNumbersForgottenAfterRestart()
{
    QFETCH(bool, postedAgain);
    if (!ownServersPossible()) {
        QSKIP("starts its own notification servers: needs WITH_X=1 without WITH_NOTIFICATIONS");
    }
    auto server = std::make_unique<NotificationServer>(NotificationServer::Markup::Full);
    QVERIFY(server->isServing());
    DBusNotifier notifier(QDBusConnection::sessionBus(), u"Morvantide"_s, u"com.test.app"_s);
    QSignalSpy activated(&notifier, &Notifier::activated);
    NotificationServerProbe first;
    notifier.post(story(80, u"ACME"_s, u"Before the restart"_s));
    QTRY_COMPARE(first.displayed(), 1);
    const auto before = first.closeAll();
    QCOMPARE(before.size(), 1);

    server.reset();
    server = std::make_unique<NotificationServer>(NotificationServer::Markup::Full);
    QVERIFY(server->isServing());
    NotificationServerProbe probe;
    // Another program's alert, with an action, is the new server's first.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"other"_s);
    QVERIFY(other.isConnected());
    QDBusMessage notify = QDBusMessage::createMethodCall(
        u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
        u"org.freedesktop.Notifications"_s, u"Notify"_s);
    notify << u"Other"_s << 0u << QString() << u"Other program"_s << u"Its alert"_s
           << QStringList{u"default"_s, u"Open"_s} << QVariantMap() << qint32(-1);
    const QDBusMessage reply = other.call(notify);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments().value(0).toInt(), before[0].id);
    QTRY_COMPARE(probe.displayed(), 1);

    if (postedAgain) {
        // Posted again, the story shows beside the other program's alert instead of taking
        // its place.
        notifier.post(story(80, u"ACME"_s, u"After the restart"_s));
        notifier.post(story(81, u"BETA"_s, u"Marker"_s));
        QTRY_COMPARE(probe.displayed(), 3);
        QCOMPARE(closeAllBodies(probe),
                 (QStringList{u"After the restart"_s, u"Its alert"_s, u"Marker"_s}));
    } else {
        // A click on the other program's alert is not one on our story; a click on a story of
        // ours posted after it is, and the server's signals arrive in order.
        probe.invokeAction(0);
        probe.closeAll();
        notifier.post(story(81, u"BETA"_s, u"After the restart"_s));
        QTRY_COMPARE(probe.displayed(), 1);
        probe.invokeAction(0);
        QTRY_VERIFY(!activated.isEmpty());
        QCOMPARE(activated[0][1].toLongLong(), 81);
        QCOMPARE(activated.size(), 1);
        probe.closeAll();
    }
    QDBusConnection::disconnectFromBus(u"other"_s);
}

void TestDBusNotifier::replacingServerAnswersLate_data()
{
    QTest::addColumn<bool>("postedBeforeTheNewsArrived");
    QTest::newRow("posted while the new server's answer is pending") << false;
    QTest::newRow("posted as the server was replaced") << true;
}

// A server that takes the name may answer GetCapabilities late. An alert posted meanwhile waits
// for that answer: it goes to that server anyway, which reads it only after answering, and only
// the answer tells how its body must be written.
void TestDBusNotifier::replacingServerAnswersLate()
{
    QFETCH(bool, postedBeforeTheNewsArrived);
    if (NotificationServerProbe::serverExpected()) {
        QSKIP("replaces the notification server: runs on the bus without the wrapper's");
    }
    RecordingNotificationServer plain(u"plain-server"_s, {u"body"_s, u"actions"_s});
    QVERIFY(plain.start());
    DBusNotifier notifier(QDBusConnection::sessionBus(), u"Morvantide"_s, u"com.test.app"_s);
    notifier.post(story(90, u"ACME"_s, u"Q&A <b>x</b>"_s));
    QTRY_COMPARE(plain.received().size(), 1);
    QCOMPARE(plain.received()[0].body, u"Q&A <b>x</b>"_s);

    RecordingNotificationServer markup(u"markup-server"_s,
                                       {u"body"_s, u"actions"_s, u"body-markup"_s}, true);
    plain.leave();
    if (postedBeforeTheNewsArrived) {
        // Nothing runs from the event loop between here and the post: the notifier has not yet
        // heard that the server left.
        for (int tries = 0; tries < 100 && !NotificationServer::currentOwner().isEmpty(); ++tries) {
            QThread::msleep(20);
        }
        QVERIFY(markup.start());
        notifier.post(story(91, u"ACME"_s, u"Q&A <b>x</b>"_s));
    } else {
        QTRY_VERIFY(NotificationServer::currentOwner().isEmpty());
        QVERIFY(markup.start());
        // The notifier asks the new server at once.
        QTRY_COMPARE(markup.pendingQuestions(), 1);
        notifier.post(story(91, u"ACME"_s, u"Q&A <b>x</b>"_s));
    }
    QTRY_VERIFY(markup.pendingQuestions() >= 1);
    QTest::qWait(100);
    QVERIFY(markup.received().isEmpty());
    markup.answerQuestions();
    QTRY_COMPARE(markup.received().size(), 1);
    QCOMPARE(markup.received()[0].body, u"Q&amp;A &lt;b&gt;x&lt;/b&gt;"_s);
    QTest::qWait(100);
    QCOMPARE(markup.received().size(), 1);
}

QTEST_GUILESS_MAIN(TestDBusNotifier)
#include "tst_dbusnotifier.moc"
