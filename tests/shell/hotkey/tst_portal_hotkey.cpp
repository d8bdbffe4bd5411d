// The hotkey as the session gives it: the desktop portal's global shortcuts in a Wayland
// session, else the X11 grab. The portal is a stand-in service on the private bus
// (tests/support/stand-in-portal.py, a separate process that answers through Request objects
// as the portal does, at once or late); no portal that could show a real choice to a user runs
// here. The X11 grab is real, on a private Xvfb display through the xcb platform; presses come
// from xdotool.

#include "OtherXClient.h"
#include "service/Config.h"
#include "shell/hotkey/PortalHotkey.h"
#include "shell/hotkey/SystemHotkey.h"
#include "views/controls/HotkeyLabel.h"

#include <QDBusConnection>
#include <QDBusMessage>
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
std::unique_ptr<SystemHotkey> makeHotkey(bool wayland)
{
    if (wayland) {
        qputenv("WAYLAND_DISPLAY", "wayland-stand-in");
    } else {
        qunsetenv("WAYLAND_DISPLAY");
    }
    std::unique_ptr<Hotkey> hotkey = makeSystemHotkey();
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
    void isPreferredTrigger_data();
    void isPreferredTrigger();
};

void PortalHotkeyTest::init()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run through with-session-bus.sh");
    control(QStringLiteral("SetAnswer"),
            {QStringLiteral("accept"), QStringLiteral("Ctrl+Alt+Space"), 0U});
    control(QStringLiteral("Reset"));
}

void PortalHotkeyTest::cleanup()
{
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

    const std::unique_ptr<SystemHotkey> hotkey = makeHotkey(wayland);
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
    PortalHotkey hotkey(QDBusConnection::sessionBus());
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
    const std::unique_ptr<SystemHotkey> hotkey = makeHotkey(true);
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
    const std::unique_ptr<SystemHotkey> hotkey = makeHotkey(true);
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
