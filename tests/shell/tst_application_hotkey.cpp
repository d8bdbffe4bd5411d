// Control-Alt-Space as the application wires it: the delegate built as main() builds it, on a
// private X display through the xcb platform, a private session bus with a real keyring, and
// the feed pointed at the demo service. The application in front is another X client of the
// test, which holds the keyboard focus.

#include "OtherXClient.h"
#include "service/Config.h"
#include "shell/ApplicationDelegate.h"
#include "shell/FeedWindow.h"
#include "shell/Hotkey.h"
#include "shell/SingleInstance.h"

#include "DemoService.h"

#include <QDBusConnection>
#include <QTest>

class ApplicationHotkeyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void hotkeyTogglesTheFeedFromAnotherApplication();
    void takenCombinationLeavesTheApplicationWorking();

private:
    DemoService m_demo;
};

void ApplicationHotkeyTest::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run through with-session-bus.sh");
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(m_demo.listen());
    const QByteArray base = m_demo.baseUrl().toString().toUtf8();
    qputenv("MORVANTIDE_API_BASE", base);
    qputenv("MORVANTIDE_SITE_BASE", base);
    qputenv("MORVANTIDE_COGNITO_DOMAIN", base + "auth");
    qputenv("MORVANTIDE_COGNITO_ENDPOINT", base + "idp/");
}

void ApplicationHotkeyTest::hotkeyTogglesTheFeedFromAnotherApplication()
{
    OtherXClient other;
    QVERIFY(other.isConnected());
    QVERIFY(other.takeFocus());

    SingleInstance instance(Config::appId(), QDBusConnection::sessionBus());
    QCOMPARE(instance.start({}), SingleInstance::Role::Primary);
    ApplicationDelegate delegate(&instance);
    // At login nothing opens by itself: what opens below is the hotkey's doing.
    delegate.launched({}, true);
    QVERIFY(delegate.hotkey() && delegate.hotkey()->isRegistered());
    FeedWindow &window = delegate.feedWindow();
    QVERIFY(!window.isVisible());

    QVERIFY(press(QStringLiteral("ctrl+alt+space")));
    QTRY_VERIFY(window.isVisible());
    QTRY_VERIFY(window.isActiveWindow());

    // In front, the feed closes on the same keys, and opens again on the next press.
    QVERIFY(press(QStringLiteral("ctrl+alt+space")));
    QTRY_VERIFY(!window.isVisible());
    // Without a window manager the window can take the focus again only once the X server has
    // taken it away.
    QTRY_VERIFY(!QGuiApplication::focusWindow());
    QVERIFY(press(QStringLiteral("ctrl+alt+space")));
    QTRY_VERIFY(window.isVisible());

    // Shown but behind another application, it comes forward instead of closing.
    QTRY_VERIFY(window.isActiveWindow());
    QVERIFY(other.takeFocus());
    QTRY_VERIFY(!window.isActiveWindow());
    QVERIFY(press(QStringLiteral("ctrl+alt+space")));
    QTRY_VERIFY(window.isActiveWindow());
    QVERIFY(window.isVisible());

    // With Shift added the keys are the other application's.
    window.hide();
    QVERIFY(other.takeFocus());
    QVERIFY(press(QStringLiteral("ctrl+alt+shift+space")));
    QVERIFY(other.receivedPress(5000));
    QTest::qWait(DeliveryMs);
    QVERIFY(!window.isVisible());
}

void ApplicationHotkeyTest::takenCombinationLeavesTheApplicationWorking()
{
    OtherXClient other;
    QVERIFY(other.isConnected());
    QVERIFY(other.grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));

    SingleInstance instance(Config::appId(), QDBusConnection::sessionBus());
    QCOMPARE(instance.start({}), SingleInstance::Role::Primary);
    ApplicationDelegate delegate(&instance);
    delegate.launched({}, false);
    QVERIFY(delegate.hotkey() && !delegate.hotkey()->isRegistered());

    // The launch by the user still opens the feed; the keys stay with their holder.
    FeedWindow &window = delegate.feedWindow();
    QTRY_VERIFY(window.isVisible());
    window.hide();
    QVERIFY(press(QStringLiteral("ctrl+alt+space")));
    QVERIFY(other.receivedPress(5000));
    QTest::qWait(DeliveryMs);
    QVERIFY(!window.isVisible());
}

QTEST_MAIN(ApplicationHotkeyTest)
#include "tst_application_hotkey.moc"
