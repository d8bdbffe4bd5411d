// Control-Alt-Space as the application wires it: the delegate built as main() builds it, on a
// private X display through the xcb platform, a private session bus with a real keyring, and
// the feed pointed at the demo service. The application in front is another X client of the
// test, which holds the keyboard focus. It runs twice: with a system tray on the display (the
// keys toggle the popup under the icon) and without one (they bring the floating panel forward).

#include "OtherXClient.h"
#include "feed/FeedStore.h"
#include "service/Config.h"
#include "shell/ApplicationDelegate.h"
#include "shell/SingleInstance.h"
#include "shell/hotkey/Hotkey.h"
#include "shell/panel/OverlayController.h"
#include "shell/panel/OverlayPanel.h"
#include "shell/tray/StatusController.h"
#include "shell/tray/TrayPopup.h"

#include "DemoService.h"
#include "PointAtDemo.h"

#include <QDBusConnection>
#include <QProcess>
#include <QSettings>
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
    //! Whether a system tray runs on the display (WITH_TRAY of with-session-bus.sh).
    bool m_trayed = qEnvironmentVariableIsSet("WITH_TRAY");
};

void ApplicationHotkeyTest::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run through with-session-bus.sh");
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(m_demo.listen());
    pointAtDemo(m_demo.baseUrl());
}

void ApplicationHotkeyTest::hotkeyTogglesTheFeedFromAnotherApplication()
{
    // Stories the user has not seen are waiting when the application starts.
    QSettings(Config::appId(), QStringLiteral("morvantide"))
        .setValue(QStringLiteral("lastSeenId"), 1);
    OtherXClient other;
    QVERIFY(other.isConnected());
    QVERIFY(other.takeFocus());

    SingleInstance instance(Config::appId(), QDBusConnection::sessionBus());
    QCOMPARE(instance.start({}), SingleInstance::Role::Primary);
    ApplicationDelegate delegate(&instance);
    // At login nothing opens by itself: what opens below is the hotkey's doing.
    delegate.launched({}, true);
    QVERIFY(delegate.hotkey() && delegate.hotkey()->isRegistered());
    StatusController &status = *delegate.status();
    TrayPopup &popup = *status.popup();
    OverlayController &overlay = delegate.overlay();
    QTRY_VERIFY_WITH_TIMEOUT(delegate.store().unseen() > 0, 10000);
    const int unseen = delegate.store().unseen();

    if (!m_trayed) {
        // No tray shows the icon: a press brings the floating panel forward, or closes it when
        // it is in front already, and the count stays, since nothing of the feed was seen in
        // the tray.
        QVERIFY(!status.iconVisible());
        QVERIFY(press(QStringLiteral("ctrl+alt+space")));
        QTRY_VERIFY(overlay.isVisible());
        QTRY_VERIFY(overlay.panel()->isActiveWindow());
        QVERIFY(other.takeFocus());
        QTRY_VERIFY(!overlay.panel()->isActiveWindow());
        QVERIFY(press(QStringLiteral("ctrl+alt+space")));
        QTRY_VERIFY(overlay.panel()->isActiveWindow());
        QVERIFY(!popup.isVisible());
        QCOMPARE(delegate.store().unseen(), unseen);
        QVERIFY(press(QStringLiteral("ctrl+alt+space")));
        QTRY_VERIFY(!overlay.isVisible());
        return;
    }

    // The tray shows the icon: the keys open the popup from the other application's focus,
    // and the feed counts as seen.
    QTRY_VERIFY(status.iconVisible());
    QVERIFY(press(QStringLiteral("ctrl+alt+space")));
    QTRY_VERIFY(popup.isVisible());
    QTRY_VERIFY(popup.isActiveWindow());
    QCOMPARE(delegate.store().unseen(), 0);
    QVERIFY(!overlay.isVisible());

    // Open, the popup holds the keyboard; the same keys close it, and the next press opens it
    // again.
    QVERIFY(press(QStringLiteral("ctrl+alt+space")));
    QTRY_VERIFY(!popup.isVisible());
    QVERIFY(other.takeFocus());
    QVERIFY(press(QStringLiteral("ctrl+alt+space")));
    QTRY_VERIFY(popup.isVisible());
    QVERIFY(press(QStringLiteral("Escape")));
    QTRY_VERIFY(!popup.isVisible());

    // "morvantide --toggle", as a desktop's own shortcut runs it, opens and closes it too.
    const auto toggle = [] {
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(qEnvironmentVariable("MORVANTIDE_TEST_BINARY_DIR") +
                         QStringLiteral("/bin/morvantide"),
                     {QStringLiteral("--toggle")});
        return second.waitForStarted() &&
               QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000) &&
               second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
    };
    QVERIFY(toggle());
    QTRY_VERIFY(popup.isVisible());
    QVERIFY(toggle());
    QTRY_VERIFY(!popup.isVisible());

    // With Shift added, or Control alone, the keys are the other application's.
    for (const QString &keys :
         {QStringLiteral("ctrl+alt+shift+space"), QStringLiteral("ctrl+space")}) {
        QVERIFY(other.takeFocus());
        QVERIFY(press(keys));
        QVERIFY2(other.receivedPress(5000), qPrintable(keys));
        QTest::qWait(DeliveryMs);
        QVERIFY2(!popup.isVisible(), qPrintable(keys));
    }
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
    // (The floating panel where no tray shows the icon.)
    const auto window = [&]() -> QWidget * {
        if (m_trayed) {
            return delegate.status()->popup();
        }
        return delegate.overlay().panel();
    };
    QTRY_VERIFY(window() && window()->isVisible());
    window()->hide();
    QVERIFY(press(QStringLiteral("ctrl+alt+space")));
    QVERIFY(other.receivedPress(5000));
    QTest::qWait(DeliveryMs);
    QVERIFY(!window()->isVisible());
    delegate.overlay().hide();
}

QTEST_MAIN(ApplicationHotkeyTest)
#include "tst_application_hotkey.moc"
