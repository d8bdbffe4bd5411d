// Desktop alerts against a real notification server (dunst) on a private bus, and against a
// bus with no server at all; see WITH_NOTIFICATIONS in tests/support/with-session-bus.sh.
// dunst shows summary, body and actions; it does not report the icon's name or the hints, so
// those are read off the bus itself (dbus-monitor) as the server receives them.

#include "feed/DBusNotifier.h"

#include "NotificationServerProbe.h"

#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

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

class TestDBusNotifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bodyFor_data();
    void bodyFor();
    void postsTitleAndBodyAsText();
    void sameIdentifierReplaces();
    void saysWhoSentIt();
    void clickOnStoryAlertReportsIt();
    void signalsFromOtherClientsIgnored_data();
    void signalsFromOtherClientsIgnored();
    void noServerDropsSilently();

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

    QStringList bodies;
    for (const auto &shown : probe.closeAll()) {
        bodies << shown.body;
    }
    bodies.sort();
    QCOMPARE(bodies, (QStringList{u"marker"_s, u"other"_s, u"second"_s}));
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

QTEST_GUILESS_MAIN(TestDBusNotifier)
#include "tst_dbusnotifier.moc"
