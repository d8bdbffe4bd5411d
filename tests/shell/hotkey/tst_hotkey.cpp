// The global hotkey on a private Xvfb display, through the application's own X connection
// (QT_QPA_PLATFORM=xcb). Presses are sent by xdotool as a user's would arrive; the program
// that already holds the combination is a second X connection of this test, a client of the
// same server just as another application would be.

#include "OtherXClient.h"
#include "shell/hotkey/X11Hotkey.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

namespace {

constexpr std::uint16_t ControlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr std::uint16_t NumLock = XCB_MOD_MASK_2;
constexpr std::uint16_t CapsLock = XCB_MOD_MASK_LOCK;

} // namespace

class HotkeyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void onlyControlAltSpaceRunsTheAction_data();
    void onlyControlAltSpaceRunsTheAction();
    void actionRunsFromTheEventLoop();
    void takenCombinationIsRefusedSilently_data();
    void takenCombinationIsRefusedSilently();
    void unregisterGivesTheCombinationBack();
    // Run on its own under the offscreen platform, with a display present all the same.
    void registrationFailsWithoutX11();

private:
    QStringList m_locksLit;
};

void HotkeyTest::init()
{
    // Refusals are silent: neither the hotkey nor Qt's X connection may print anything.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void HotkeyTest::cleanup()
{
    // Put the locks out again for the next case.
    for (const QString &lock : std::as_const(m_locksLit)) {
        QVERIFY(press(lock));
    }
    m_locksLit.clear();
}

void HotkeyTest::onlyControlAltSpaceRunsTheAction_data()
{
    QTest::addColumn<QStringList>("locks");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("runs");

    const QStringList none;
    const QString hotkey = QStringLiteral("ctrl+alt+space");
    QTest::newRow("Control-Alt-Space") << none << hotkey << 1;
    QTest::newRow("with NumLock on") << QStringList{QStringLiteral("Num_Lock")} << hotkey << 1;
    QTest::newRow("with CapsLock on") << QStringList{QStringLiteral("Caps_Lock")} << hotkey << 1;
    QTest::newRow("with both locks on")
        << QStringList{QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")} << hotkey << 1;
    QTest::newRow("Control alone") << none << QStringLiteral("ctrl+space") << 0;
    QTest::newRow("Alt alone") << none << QStringLiteral("alt+space") << 0;
    QTest::newRow("Shift added") << none << QStringLiteral("ctrl+alt+shift+space") << 0;
    QTest::newRow("Super added") << none << QStringLiteral("super+ctrl+alt+space") << 0;
    QTest::newRow("Shift added, NumLock on")
        << QStringList{QStringLiteral("Num_Lock")} << QStringLiteral("ctrl+alt+shift+space") << 0;
}

void HotkeyTest::onlyControlAltSpaceRunsTheAction()
{
    QFETCH(QStringList, locks);
    QFETCH(QString, keys);
    QFETCH(int, runs);

    // Another application has the keyboard.
    OtherXClient other;
    QVERIFY(other.isConnected());
    QVERIFY(other.takeFocus());

    X11Hotkey hotkey;
    int count = 0;
    QVERIFY(hotkey.registerAction([&count] { ++count; }));
    QVERIFY(hotkey.isRegistered());

    std::uint16_t lit = 0;
    for (const QString &lock : std::as_const(locks)) {
        QVERIFY(press(lock));
        m_locksLit.append(lock);
        lit |= lock == QLatin1String("Num_Lock") ? NumLock : CapsLock;
    }
    QCOMPARE(other.modifierState(), lit);

    QVERIFY(press(keys));
    // Then the combination itself, as a marker: when its run has arrived, so has any run of
    // the keys before it.
    QVERIFY(press(QStringLiteral("ctrl+alt+space")));
    QTRY_VERIFY(count >= 1);
    QTest::qWait(DeliveryMs);
    QCOMPARE(count, runs + 1);
    // What the hotkey does not take reaches the application in front, as it should.
    QCOMPARE(other.receivedPress(runs == 0 ? 5000 : DeliveryMs), runs == 0);
}

void HotkeyTest::actionRunsFromTheEventLoop()
{
    OtherXClient other;
    QVERIFY(other.isConnected());
    X11Hotkey hotkey;
    int count = 0;
    QVERIFY(hotkey.registerAction([&] {
        ++count;
        // The action may give the combination back, as when the application ends.
        hotkey.unregister();
    }));

    // A press as the X connection hands it to the filter: taken, but nothing run yet.
    xcb_key_press_event_t event{};
    event.response_type = XCB_KEY_PRESS;
    event.detail = other.space();
    event.root = other.root();
    event.event = other.root();
    event.state = ControlAlt | NumLock;
    qintptr result = 0;
    QVERIFY(hotkey.nativeEventFilter("xcb_generic_event_t", &event, &result));
    QCOMPARE(count, 0);
    QTRY_COMPARE(count, 1);
    QVERIFY(!hotkey.isRegistered());
    QVERIFY(other.grab(ControlAlt));
    other.ungrabAll();

    // A press already taken runs nothing once the combination has been given back.
    QVERIFY(hotkey.registerAction([&count] { ++count; }));
    QVERIFY(hotkey.nativeEventFilter("xcb_generic_event_t", &event, &result));
    hotkey.unregister();
    QTest::qWait(DeliveryMs);
    QCOMPARE(count, 1);

    // The same keys on another window, or with Shift, are not the hotkey's.
    QVERIFY(hotkey.registerAction([&count] { ++count; }));
    xcb_key_press_event_t elsewhere = event;
    elsewhere.event = other.root() + 1;
    QVERIFY(!hotkey.nativeEventFilter("xcb_generic_event_t", &elsewhere, &result));
    xcb_key_press_event_t shifted = event;
    shifted.state |= XCB_MOD_MASK_SHIFT;
    QVERIFY(!hotkey.nativeEventFilter("xcb_generic_event_t", &shifted, &result));
    QTest::qWait(DeliveryMs);
    QCOMPARE(count, 1);
}

void HotkeyTest::takenCombinationIsRefusedSilently_data()
{
    QTest::addColumn<std::uint16_t>("held");
    QTest::newRow("held by another program") << ControlAlt;
    QTest::newRow("held with NumLock") << std::uint16_t(ControlAlt | NumLock);
    QTest::newRow("held with CapsLock") << std::uint16_t(ControlAlt | CapsLock);
    QTest::newRow("held with both locks") << std::uint16_t(ControlAlt | NumLock | CapsLock);
}

void HotkeyTest::takenCombinationIsRefusedSilently()
{
    QFETCH(std::uint16_t, held);

    OtherXClient other;
    QVERIFY(other.isConnected());
    QVERIFY(other.grab(held));

    X11Hotkey hotkey;
    int count = 0;
    QVERIFY(!hotkey.registerAction([&count] { ++count; }));
    QVERIFY(!hotkey.isRegistered());

    // Nothing is kept half-registered: the other program can take every other variant too.
    for (const std::uint16_t modifiers : X11Hotkey::grabbedModifiers()) {
        if (modifiers != held) {
            QVERIFY2(other.grab(modifiers), qPrintable(QString::number(modifiers, 16)));
        }
    }
    // The press goes to the program that holds the combination.
    QVERIFY(press(QStringLiteral("ctrl+alt+space")));
    QVERIFY(other.receivedPress(5000));
    QTest::qWait(DeliveryMs);
    QCOMPARE(count, 0);

    // Once it lets go, the combination can be registered.
    other.ungrabAll();
    QVERIFY(hotkey.registerAction([&count] { ++count; }));
    QVERIFY(press(QStringLiteral("ctrl+alt+space")));
    QTRY_COMPARE(count, 1);
}

void HotkeyTest::unregisterGivesTheCombinationBack()
{
    OtherXClient other;
    QVERIFY(other.isConnected());
    int count = 0;
    {
        X11Hotkey hotkey;
        QVERIFY(hotkey.registerAction([&count] { ++count; }));
        // Held in every lock state.
        for (const std::uint16_t modifiers : X11Hotkey::grabbedModifiers()) {
            QVERIFY2(!other.grab(modifiers), qPrintable(QString::number(modifiers, 16)));
        }
        // Registering again keeps one registration, with the new action.
        QVERIFY(hotkey.registerAction([&count] { count += 10; }));
        QVERIFY(press(QStringLiteral("ctrl+alt+space")));
        QTRY_COMPARE(count, 10);

        hotkey.unregister();
        QVERIFY(!hotkey.isRegistered());
        for (const std::uint16_t modifiers : X11Hotkey::grabbedModifiers()) {
            QVERIFY2(other.grab(modifiers), qPrintable(QString::number(modifiers, 16)));
        }
        QVERIFY(press(QStringLiteral("ctrl+alt+space")));
        QVERIFY(other.receivedPress(5000));
        other.ungrabAll();

        QVERIFY(hotkey.registerAction([&count] { ++count; }));
    }
    // Destroying the hotkey gives the combination back as well.
    for (const std::uint16_t modifiers : X11Hotkey::grabbedModifiers()) {
        QVERIFY2(other.grab(modifiers), qPrintable(QString::number(modifiers, 16)));
    }
    QCOMPARE(count, 10);
}

void HotkeyTest::registrationFailsWithoutX11()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        QSKIP("run by tst_hotkey_offscreen under the offscreen platform");
    }
    X11Hotkey hotkey;
    QVERIFY(!hotkey.registerAction([] {}));
    QVERIFY(!hotkey.isRegistered());
    hotkey.unregister();

    // The display is there, yet nothing of it was taken.
    OtherXClient other;
    QVERIFY(other.isConnected());
    for (const std::uint16_t modifiers : X11Hotkey::grabbedModifiers()) {
        QVERIFY(other.grab(modifiers));
    }
}

QTEST_MAIN(HotkeyTest)
#include "tst_hotkey.moc"
