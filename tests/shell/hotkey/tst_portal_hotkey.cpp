// The hotkey as the session gives it: the desktop portal's global shortcuts in a Wayland
// session, else the X11 grab. The portal is a stand-in service on the private bus
// (tests/support/stand-in-portal.py, a separate process that answers through Request objects
// as the portal does, at once, late, wrongly or never, and that can restart); no portal that
// could show a real choice to a user runs here. The waits for the portal's answers run on a
// manual clock. The X11 grab is real, on a private Xvfb display through the xcb platform; presses
// come from xdotool.

#include "ManualClock.h"
#include "OtherXClient.h"
#include "service/Config.h"
#include "shell/hotkey/PortalHotkey.h"
#include "shell/hotkey/SystemHotkey.h"
#include "views/controls/HotkeyLabel.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

//! Calls the stand-in portal's control interface and returns the reply's first value.
QVariant control(const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/control"),
        QStringLiteral("org.morvantide.test.StandInPortal"), method);
    call.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qFatal("stand-in portal: %s", qPrintable(reply.errorMessage()));
    }
    return reply.arguments().value(0);
}

QStringList portalCalls()
{
    return control(QStringLiteral("Calls")).toStringList();
}

//! The hotkey as the application makes it, in a Wayland session or not.
std::unique_ptr<SystemHotkey> makeHotkey(bool wayland, Clock &clock)
{
    if (wayland) {
        qputenv("WAYLAND_DISPLAY", "wayland-stand-in");
    } else {
        qunsetenv("WAYLAND_DISPLAY");
    }
    std::unique_ptr<Hotkey> hotkey = makeSystemHotkey(clock);
    qunsetenv("WAYLAND_DISPLAY");
    auto *system = dynamic_cast<SystemHotkey *>(hotkey.get());
    if (!system) {
        return {};
    }
    hotkey.release();
    return std::unique_ptr<SystemHotkey>(system);
}

} // namespace

class PortalHotkeyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void choosesTheWay_data();
    void choosesTheWay();
    void activationRunsTheActionOnce();
    void oneBindingPerRun();
    void triggerChangedLater();
    void badAnswersFallBackToX11_data();
    void badAnswersFallBackToX11();
    void followsARestartedPortal_data();
    void followsARestartedPortal();
    void isPreferredTrigger_data();
    void isPreferredTrigger();

private:
    std::unique_ptr<ManualClock> m_clock;
};

void PortalHotkeyTest::init()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run through with-session-bus.sh");
    control(QStringLiteral("SetAnswer"),
            {QStringLiteral("accept"), QStringLiteral("Ctrl+Alt+Space"), 0U});
    control(QStringLiteral("Reset"));
    m_clock = std::make_unique<ManualClock>();
}

void PortalHotkeyTest::cleanup()
{
    m_clock.reset();
    HotkeyLabel::instance()->setDescription({});
    HotkeyLabel::instance()->setAvailable(true);
}

void PortalHotkeyTest::choosesTheWay_data()
{
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<uint>("delayMs");
    QTest::addColumn<SystemHotkey::Way>("way");
    QTest::addColumn<QString>("label");
    // Whether the views promise the key: not where XWayland's grab reaches X11 windows only.
    QTest::addColumn<bool>("available");

    const QString preferred = QStringLiteral("Ctrl+Alt+Space");
    const QString label = preferred;
    QTest::newRow("bound, answered before the reply")
        << true << QStringLiteral("accept") << preferred << 0U << SystemHotkey::Way::Portal << label
        << true;
    QTest::newRow("bound, answered late") << true << QStringLiteral("accept") << preferred << 400U
                                          << SystemHotkey::Way::Portal << label << true;
    QTest::newRow("the user chose another trigger")
        << true << QStringLiteral("accept") << QStringLiteral("Super+F12") << 100U
        << SystemHotkey::Way::Portal << QStringLiteral("Super+F12") << true;
    QTest::newRow("the user declined") << true << QStringLiteral("decline") << preferred << 100U
                                       << SystemHotkey::Way::X11 << label << false;
    QTest::newRow("the portal failed") << true << QStringLiteral("fail") << preferred << 0U
                                       << SystemHotkey::Way::X11 << label << false;
    QTest::newRow("no global shortcuts in the portal")
        << true << QStringLiteral("absent") << preferred << 0U << SystemHotkey::Way::X11 << label
        << false;
    QTest::newRow("an X11 session") << false << QStringLiteral("accept") << preferred << 0U
                                    << SystemHotkey::Way::X11 << label << true;
}

void PortalHotkeyTest::choosesTheWay()
{
    QFETCH(bool, wayland);
    QFETCH(QString, mode);
    QFETCH(QString, trigger);
    QFETCH(uint, delayMs);
    QFETCH(SystemHotkey::Way, way);
    QFETCH(QString, label);
    QFETCH(bool, available);
    control(QStringLiteral("SetAnswer"), {mode, trigger, delayMs});

    const std::unique_ptr<SystemHotkey> hotkey = makeHotkey(wayland, *m_clock);
    QVERIFY(hotkey);
    QSignalSpy chosen(hotkey.get(), &SystemHotkey::wayChosen);
    int runs = 0;
    QVERIFY(hotkey->registerAction([&runs] { ++runs; }));
    QTRY_COMPARE(chosen.size(), 1);
    QCOMPARE(hotkey->way(), way);
    QVERIFY(hotkey->isRegistered());
    QCOMPARE(hotkeyLabel(), label);
    QCOMPARE(HotkeyLabel::instance()->isAvailable(), available);

    // What the portal was asked.
    const QStringList calls = portalCalls();
    if (!wayland || mode == QLatin1String("absent")) {
        QCOMPARE(calls, QStringList{});
    } else {
        // The app id first, for portals that learn it so; then the session and the binding.
        QCOMPARE(calls.value(0), QStringLiteral("Register ") + Config::appId());
        QCOMPARE(calls.value(1), QStringLiteral("CreateSession"));
        QVERIFY(calls.value(2).startsWith(QLatin1String("BindShortcuts ")));
        const QJsonObject bind = QJsonDocument::fromJson(calls.value(2).mid(14).toUtf8()).object();
        const QJsonArray shortcuts = bind.value(QLatin1String("shortcuts")).toArray();
        QCOMPARE(shortcuts.size(), 1);
        const QJsonArray shortcut = shortcuts.at(0).toArray();
        QCOMPARE(shortcut.at(0).toString(), QStringLiteral("open-feed"));
        const QJsonObject properties = shortcut.at(1).toObject();
        QCOMPARE(properties.value(QLatin1String("preferred_trigger")).toString(),
                 QStringLiteral("CTRL+ALT+space"));
        QCOMPARE(properties.value(QLatin1String("description")).toString(),
                 QStringLiteral("Open or close the Morvantide feed"));
        if (way == SystemHotkey::Way::X11) {
            // A declined session is closed, not left open.
            const QString session = bind.value(QLatin1String("session")).toString();
            QTRY_COMPARE(portalCalls().value(3), QStringLiteral("Close ") + session);
        } else {
            QCOMPARE(calls.size(), 3);
        }
    }

    // A press runs the action once, by whichever way was chosen, and never by both.
    if (way == SystemHotkey::Way::Portal) {
        control(QStringLiteral("Activate"), {QStringLiteral("open-feed")});
    } else {
        QVERIFY(press(QStringLiteral("ctrl+alt+space")));
    }
    QTRY_COMPARE(runs, 1);
    if (way == SystemHotkey::Way::Portal) {
        // The portal holds the combination; no X11 grab takes it as well.
        QVERIFY(press(QStringLiteral("ctrl+alt+space")));
    }
    QTest::qWait(DeliveryMs);
    QCOMPARE(runs, 1);
}

void PortalHotkeyTest::activationRunsTheActionOnce()
{
    PortalHotkey hotkey(QDBusConnection::sessionBus(), *m_clock);
    QSignalSpy bound(&hotkey, &PortalHotkey::bound);
    int runs = 0;
    QVERIFY(hotkey.registerAction([&runs] { ++runs; }));
    QVERIFY(!hotkey.isRegistered());
    QVERIFY(bound.wait(5000));
    QVERIFY(hotkey.isRegistered());
    QCOMPARE(hotkey.trigger(), QStringLiteral("Ctrl+Alt+Space"));

    // The portal sends Activated and then Deactivated; only the first is a press.
    control(QStringLiteral("Activate"), {QStringLiteral("open-feed")});
    QTRY_COMPARE(runs, 1);
    // Another shortcut of the same session is not ours.
    control(QStringLiteral("Activate"), {QStringLiteral("some-other-shortcut")});
    QTest::qWait(DeliveryMs);
    QCOMPARE(runs, 1);

    // Given back: the session closes, and a late activation runs nothing.
    hotkey.unregister();
    QVERIFY(!hotkey.isRegistered());
    QTRY_VERIFY(portalCalls().last().startsWith(QLatin1String("Close ")));
    control(QStringLiteral("Activate"), {QStringLiteral("open-feed")});
    QTest::qWait(DeliveryMs);
    QCOMPARE(runs, 1);
}

void PortalHotkeyTest::oneBindingPerRun()
{
    control(QStringLiteral("SetAnswer"),
            {QStringLiteral("accept"), QStringLiteral("Ctrl+Alt+Space"), 300U});
    const std::unique_ptr<SystemHotkey> hotkey = makeHotkey(true, *m_clock);
    QSignalSpy chosen(hotkey.get(), &SystemHotkey::wayChosen);
    QString ran;
    QVERIFY(hotkey->registerAction([&ran] { ran += u'a'; }));
    // Again while the desktop's answer is pending, and again once bound: the later action
    // replaces the earlier, and the desktop is asked once.
    QVERIFY(hotkey->registerAction([&ran] { ran += u'b'; }));
    QTRY_COMPARE(chosen.size(), 1);
    QCOMPARE(hotkey->way(), SystemHotkey::Way::Portal);
    QVERIFY(hotkey->registerAction([&ran] { ran += u'c'; }));
    control(QStringLiteral("Activate"), {QStringLiteral("open-feed")});
    QTRY_COMPARE(ran, QStringLiteral("c"));
    const QStringList calls = portalCalls();
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls.at(1), QStringLiteral("CreateSession"));
    QVERIFY(calls.at(2).startsWith(QLatin1String("BindShortcuts ")));
}

void PortalHotkeyTest::triggerChangedLater()
{
    const std::unique_ptr<SystemHotkey> hotkey = makeHotkey(true, *m_clock);
    QSignalSpy chosen(hotkey.get(), &SystemHotkey::wayChosen);
    QSignalSpy labels(HotkeyLabel::instance(), &HotkeyLabel::labelChanged);
    QVERIFY(hotkey->registerAction([] {}));
    QTRY_COMPARE(chosen.size(), 1);
    QCOMPARE(hotkeyLabel(), QStringLiteral("Ctrl+Alt+Space"));

    // The user sets another trigger in the desktop's settings, and later the first one again.
    labels.clear();
    control(QStringLiteral("ChangeTrigger"), {QStringLiteral("Ctrl+Shift+N")});
    QTRY_COMPARE(labels.size(), 1);
    QCOMPARE(labels.at(0).at(0).toString(), QStringLiteral("Ctrl+Shift+N"));
    QCOMPARE(hotkeyLabel(), QStringLiteral("Ctrl+Shift+N"));
    control(QStringLiteral("ChangeTrigger"), {QStringLiteral("<Control><Alt>space")});
    QTRY_COMPARE(labels.size(), 2);
    QCOMPARE(hotkeyLabel(), QStringLiteral("<Control><Alt>space"));
}

void PortalHotkeyTest::badAnswersFallBackToX11_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("how");
    // How long the hotkey waits for the portal's answer; 0: it gives up at once.
    QTest::addColumn<qint64>("waitMs");

    const QString create = QStringLiteral("CreateSession");
    const QString bind = QStringLiteral("BindShortcuts");
    const QString empty = QStringLiteral("empty-path");
    QTest::newRow("the session's request path is an empty string") << create << empty << 0LL;
    QTest::newRow("the session's request path is the root")
        << create << QStringLiteral("root-path") << 0LL;
    QTest::newRow("the binding's request path is an empty string") << bind << empty << 0LL;
    QTest::newRow("the session is never answered")
        << create << QStringLiteral("silent")
        << qint64(std::chrono::milliseconds(PortalHotkey::sessionWait).count());
    QTest::newRow("the binding is never answered")
        << bind << QStringLiteral("silent")
        << qint64(std::chrono::milliseconds(PortalHotkey::choiceWait).count());
}

// A portal that names no request to answer through, or never answers, leaves the hotkey to the
// X11 grab instead of undecided for the whole run.
void PortalHotkeyTest::badAnswersFallBackToX11()
{
    QFETCH(QString, method);
    QFETCH(QString, how);
    QFETCH(qint64, waitMs);
    control(QStringLiteral("Misbehave"), {method, how});

    const std::unique_ptr<SystemHotkey> hotkey = makeHotkey(true, *m_clock);
    QSignalSpy chosen(hotkey.get(), &SystemHotkey::wayChosen);
    int runs = 0;
    QVERIFY(hotkey->registerAction([&runs] { ++runs; }));
    if (waitMs > 0) {
        const std::chrono::milliseconds wait(waitMs);
        QTRY_COMPARE(m_clock->sleepers(wait), 1);
        // The user may take long to choose: the hotkey waits the whole time.
        m_clock->advance(wait - std::chrono::milliseconds(1));
        QTest::qWait(DeliveryMs);
        QCOMPARE(chosen.size(), 0);
        QCOMPARE(hotkey->way(), SystemHotkey::Way::Undecided);
        m_clock->advance(std::chrono::milliseconds(1));
    }
    QTRY_COMPARE(chosen.size(), 1);
    QCOMPARE(hotkey->way(), SystemHotkey::Way::X11);
    QCOMPARE(HotkeyLabel::instance()->isAvailable(), false);
    if (method == QLatin1String("BindShortcuts")) {
        // The session the binding was for is closed, not left open.
        QTRY_VERIFY(portalCalls().constLast().startsWith(QLatin1String("Close ")));
    }
    QVERIFY(press(QStringLiteral("ctrl+alt+space")));
    QTRY_COMPARE(runs, 1);
}

void PortalHotkeyTest::followsARestartedPortal_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<SystemHotkey::Way>("way");
    QTest::addColumn<QString>("label");

    QTest::newRow("bound again") << QStringLiteral("accept") << SystemHotkey::Way::Portal
                                 << QStringLiteral("Alt+Ctrl+Space");
    QTest::newRow("declined by the user of the restarted portal")
        << QStringLiteral("decline") << SystemHotkey::Way::X11 << QStringLiteral("Ctrl+Alt+Space");
}

// The portal's sessions end with it: once it is back, the shortcut is bound again, and its
// answer counts as the first one did.
void PortalHotkeyTest::followsARestartedPortal()
{
    QFETCH(QString, mode);
    QFETCH(SystemHotkey::Way, way);
    QFETCH(QString, label);

    const std::unique_ptr<SystemHotkey> hotkey = makeHotkey(true, *m_clock);
    QSignalSpy chosen(hotkey.get(), &SystemHotkey::wayChosen);
    int runs = 0;
    QVERIFY(hotkey->registerAction([&runs] { ++runs; }));
    QTRY_COMPARE(chosen.size(), 1);
    QCOMPARE(hotkey->way(), SystemHotkey::Way::Portal);

    control(QStringLiteral("SetAnswer"), {mode, QStringLiteral("Alt+Ctrl+Space"), 0U});
    control(QStringLiteral("Reset"));
    QDBusServiceWatcher back(QStringLiteral("org.freedesktop.portal.Desktop"),
                             QDBusConnection::sessionBus(),
                             QDBusServiceWatcher::WatchForRegistration);
    QSignalSpy registered(&back, &QDBusServiceWatcher::serviceRegistered);
    control(QStringLiteral("Restart"), {100U});
    QTRY_COMPARE(registered.size(), 1);

    QTRY_VERIFY(portalCalls().size() >= 3);
    const QStringList calls = portalCalls();
    QCOMPARE(calls.at(0), QStringLiteral("Register ") + Config::appId());
    QCOMPARE(calls.at(1), QStringLiteral("CreateSession"));
    QVERIFY(calls.at(2).startsWith(QLatin1String("BindShortcuts ")));
    if (way == SystemHotkey::Way::Portal) {
        QTRY_COMPARE(hotkeyLabel(), label);
        QCOMPARE(chosen.size(), 1);
        QVERIFY(hotkey->isRegistered());
        control(QStringLiteral("Activate"), {QStringLiteral("open-feed")});
    } else {
        QTRY_COMPARE(chosen.size(), 2);
        QCOMPARE(hotkeyLabel(), label);
        QVERIFY(press(QStringLiteral("ctrl+alt+space")));
    }
    QCOMPARE(hotkey->way(), way);
    QTRY_COMPARE(runs, 1);
    QTest::qWait(DeliveryMs);
    QCOMPARE(runs, 1);
}

void PortalHotkeyTest::isPreferredTrigger_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("preferred");
    QTest::newRow("desktop's words") << QStringLiteral("Ctrl+Alt+Space") << true;
    QTest::newRow("portal form") << QStringLiteral("CTRL+ALT+space") << true;
    QTest::newRow("accelerator form") << QStringLiteral("<Control><Alt>space") << true;
    QTest::newRow("other order, spaces") << QStringLiteral("Alt + Ctrl + Space") << true;
    QTest::newRow("symbols") << QStringLiteral("⌃⌥Space") << true;
    QTest::newRow("Shift added") << QStringLiteral("Ctrl+Alt+Shift+Space") << false;
    QTest::newRow("Control alone") << QStringLiteral("Ctrl+Space") << false;
    QTest::newRow("another key") << QStringLiteral("Ctrl+Alt+S") << false;
    QTest::newRow("nothing said") << QString() << false;
}

void PortalHotkeyTest::isPreferredTrigger()
{
    QFETCH(QString, description);
    QFETCH(bool, preferred);
    QCOMPARE(PortalHotkey::isPreferredTrigger(description), preferred);
}

QTEST_MAIN(PortalHotkeyTest)
#include "tst_portal_hotkey.moc"
