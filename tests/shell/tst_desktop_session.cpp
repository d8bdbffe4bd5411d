// The application on Wayland desktops, as their users meet it: each run starts one compositor
// headless (with-session-bus.sh WITH_COMPOSITOR=sway, weston, kwin or gnome) with XWayland, and a
// native window of another application (the typist) holding the keyboard, as a terminal would.
// The delegate is built as main() builds it, on the xcb platform through XWayland; the pointer
// and the keys come from the compositor, so they go wherever it sends them. Pictures of the
// screen: <build>/renders/desktop-*.png.

#include "DesktopSession.h"
#include "auth/Session.h"
#include "ViewTesting.h"

#include "feed/FeedStore.h"
#include "feed/Prefs.h"
#include "service/Config.h"
#include "shell/ApplicationDelegate.h"
#include "shell/SingleInstance.h"
#include "shell/panel/OverlayController.h"
#include "shell/panel/OverlayPanel.h"
#include "shell/tray/StatusController.h"
#include "shell/tray/StatusIcon.h"
#include "shell/tray/TrayPopup.h"
#include "views/FeedView.h"
#include "views/SignInView.h"
#include "views/WelcomeNote.h"
#include "views/controls/Field.h"
#include "views/controls/FormButton.h"
#include "views/controls/HotkeyLabel.h"
#include "views/controls/PlainButton.h"

#include "DemoService.h"
#include "IdentityProvider.h"
#include "PointAtDemo.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QString binaryDir()
{
    return qEnvironmentVariable("MORVANTIDE_TEST_BINARY_DIR");
}

bool near(QRgb pixel, const QColor &colour, int tolerance)
{
    const QColor c(pixel);
    return std::abs(c.red() - colour.red()) < tolerance &&
           std::abs(c.green() - colour.green()) < tolerance &&
           std::abs(c.blue() - colour.blue()) < tolerance;
}

// Where the screen shows the bolt's lime within area: its bounding box.
QRect boltIn(const QImage &screen, const QRect &area)
{
    QRect box;
    const QRect inside = area & screen.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (near(screen.pixel(x, y), StatusIcon::boltColor(), 16)) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// The typist's window is light; the app's views are dark.
bool isTypist(QRgb pixel)
{
    return near(pixel, QColor(0xf4, 0xf4, 0xf0), 6);
}

bool isDark(QRgb pixel)
{
    return QColor(pixel).lightness() < 60;
}

// How much of a picture's detail is at its finest scale: of the steps in lightness between
// neighbouring pixels (across and down), the share between the two pixels of each pair (0 and 1,
// 2 and 3, ...). A picture drawn at its full pixel count has about half its steps there; one
// drawn at half the pixels and doubled has none (each pair is one pixel made twice), whatever
// its contrast.
double fineDetail(const QImage &picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    double within = 0;
    double total = 0;
    for (int y = 0; y + 1 < grey.height(); ++y) {
        const uchar *line = grey.constScanLine(y);
        const uchar *next = grey.constScanLine(y + 1);
        for (int x = 0; x + 1 < grey.width(); ++x) {
            const int across = std::abs(line[x + 1] - line[x]);
            const int down = std::abs(next[x] - line[x]);
            within += (x % 2 == 0 ? across : 0) + (y % 2 == 0 ? down : 0);
            total += across + down;
        }
    }
    return total > 0 ? within / total : 0;
}

// "morvantide --toggle", as a desktop's own shortcut runs it.
// How far two pictures of one size are apart: the mean difference in lightness per pixel.
double difference(const QImage &one, const QImage &other)
{
    const QImage a = one.convertToFormat(QImage::Format_Grayscale8);
    const QImage b = other.convertToFormat(QImage::Format_Grayscale8);
    if (a.size() != b.size()) {
        return 255;
    }
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *lineA = a.constScanLine(y);
        const uchar *lineB = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            sum += std::abs(lineA[x] - lineB[x]);
        }
    }
    return sum / double(a.width() * a.height());
}

bool runToggle()
{
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(binaryDir() + u"/bin/morvantide"_s, {u"--toggle"_s});
    return second.waitForStarted() &&
           QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000) &&
           second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
}

// Whether the widget with the keyboard shows it: a field by its cursor, a button of ours by its
// focus mark, which it draws only for a focus that came from the keyboard.
bool focusShows()
{
    QWidget *focus = QApplication::focusWidget();
    if (const auto *button = qobject_cast<PlainButton *>(focus)) {
        return button->hasKeyboardFocus();
    }
    return focus != nullptr;
}

} // namespace

class DesktopSessionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void applicationRunsThroughXWayland();
    void feedBesideTheIcon();
    void panelFloatsAtItsFrame();
    void panelClearOfTheBars();
    void iconMenuInTheAppsLook();
    void panelHeaderAnswersThePointer();
    void signInFromThePanel();
    void toggleCommand();
    void shortcutIsNotPromised();
    void sharpnessAtScaleTwo();
    void cleanup();
    void cleanupTestCase();

private:
    void startApp();
    void stopApp();
    //! What reached the typist's field so far.
    QString typed() const;
    //! Where the tray shows the bolt, found on the screen (a null rectangle when it does not).
    QRect boltOnScreen();
    //! Waits until the screen shows the popup at the place it has (dark where the other
    //! application is light), and gives that screen.
    QImage waitUntilShown(const QWidget &window);
    //! Clicks the icon the way this desktop's tray opens the feed with it.
    bool clickIcon(const QRect &bolt);
    //! Clicks the icon until popup shows.
    bool openByIcon(const QRect &bolt, const QWidget &popup);
    void saveScreen(const QString &name);
    //! Whether this desktop, as the test session starts it, hosts tray icons (sway's bar, GNOME
    //! with its tray extension); weston has none, nor KWin without a Plasma shell.
    bool hasTray() const;

    QString m_desktop = DesktopSession::compositor();
    //! The pictures' names: the desktop, and the second bar where one runs.
    QString m_shots = m_desktop + (qEnvironmentVariable("MORVANTIDE_BAR").isEmpty()
                                       ? QString()
                                       : u'-' + qEnvironmentVariable("MORVANTIDE_BAR"));
    DemoService m_demo;
    QTemporaryDir m_scratch;
    QProcess m_typist;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<ApplicationDelegate> m_delegate;
};

void DesktopSessionTest::initTestCase()
{
    QVERIFY2(!m_desktop.isEmpty(), "run through with-session-bus.sh with WITH_COMPOSITOR");
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    ViewTesting::useAppFonts();
    QVERIFY(m_demo.listen());
    pointAtDemo(m_demo.baseUrl());

    QVERIFY(DesktopSession::plugIn());
    // The other application, native on the compositor, with the keyboard.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"wayland"_s);
    m_typist.setProcessEnvironment(environment);
    m_typist.setProcessChannelMode(QProcess::ForwardedChannels);
    m_typist.start(binaryDir() + u"/tests/support/typist"_s, {m_scratch.filePath(u"typed"_s)});
    QVERIFY(m_typist.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(isTypist(DesktopSession::screenshot().pixel(720, 450)), 20000);
}

void DesktopSessionTest::cleanup()
{
    stopApp();
}

void DesktopSessionTest::cleanupTestCase()
{
    m_typist.terminate();
    m_typist.waitForFinished(5000);
}

void DesktopSessionTest::startApp()
{
    m_instance = std::make_unique<SingleInstance>(Config::appId(), QDBusConnection::sessionBus());
    QCOMPARE(m_instance->start({}), SingleInstance::Role::Primary);
    m_delegate = std::make_unique<ApplicationDelegate>(m_instance.get());
    // As at login: nothing opens by itself.
    m_delegate->launched({}, true);
}

void DesktopSessionTest::stopApp()
{
    m_delegate.reset();
    m_instance.reset();
}

QString DesktopSessionTest::typed() const
{
    QFile file(m_scratch.filePath(u"typed"_s));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QRect DesktopSessionTest::boltOnScreen()
{
    // Bars run along the top on both desktops with a tray here.
    return boltIn(DesktopSession::screenshot(), QRect(0, 0, 1440, 48));
}

bool DesktopSessionTest::clickIcon(const QRect &bolt)
{
    // GNOME's tray opens the icon's menu on a single click and activates it on a double one.
    return DesktopSession::click(bolt.center(), m_desktop == u"gnome"_s ? 2 : 1);
}

bool DesktopSessionTest::openByIcon(const QRect &bolt, const QWidget &popup)
{
    // A bar busy with other work (a loaded machine) now and then misses a virtual pointer's
    // first click: a click the bar never passed on is made again, a few times at most.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!clickIcon(bolt)) {
            return false;
        }
        if (QTest::qWaitFor([&] { return popup.isVisible(); }, 4000)) {
            return true;
        }
    }
    return false;
}

QImage DesktopSessionTest::waitUntilShown(const QWidget &window)
{
    QImage screen;
    const auto shown = [&] {
        screen = DesktopSession::screenshot();
        const QRect frame = window.frameGeometry();
        // The margins down both sides are the views' dark background.
        const int middle = frame.center().y();
        return window.isVisible() && isDark(screen.pixel(frame.left() + 6, middle)) &&
               isDark(screen.pixel(frame.right() - 6, middle)) &&
               isDark(screen.pixel(frame.left() + 6, frame.top() + 100));
    };
    if (!QTest::qWaitFor(shown, 10000)) {
        const QRect frame = window.frameGeometry();
        qWarning("not shown at %d,%d %dx%d", frame.x(), frame.y(), frame.width(), frame.height());
        ViewTesting::save(screen, u"desktop-"_s + m_shots + u"-not-shown"_s);
        return {};
    }
    return screen;
}

bool DesktopSessionTest::hasTray() const
{
    return m_desktop != u"weston"_s && m_desktop != u"kwin"_s;
}

void DesktopSessionTest::saveScreen(const QString &name)
{
    ViewTesting::save(DesktopSession::screenshot(), u"desktop-"_s + m_shots + u'-' + name);
}

// The platform the application chooses by itself when the desktop offers both: X11 through
// XWayland.
void DesktopSessionTest::applicationRunsThroughXWayland()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"QT_QPA_PLATFORM"_s);
    environment.insert(u"XDG_SESSION_TYPE"_s, u"wayland"_s);
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(binaryDir() + u"/bin/morvantide"_s, {});
    QVERIFY(app.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        QDBusConnection::sessionBus().interface()->isServiceRegistered(Config::appId()), 20000);
    QFile maps(u"/proc/%1/maps"_s.arg(app.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY(mapped.contains("libqxcb.so"));
    QVERIFY(!mapped.contains("libqwayland"));
    app.terminate();
    QVERIFY(app.waitForFinished(10000));
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(Config::appId()));
}

// A click on the icon opens the popup beside it, clear of the bar; what is typed goes into
// the sign-in form and nowhere else; Escape and a click elsewhere close it, and the keyboard
// goes back to the application that had it.
void DesktopSessionTest::feedBesideTheIcon()
{
    if (!DesktopSession::canClick() || !hasTray()) {
        QSKIP("this desktop has no tray");
    }
    startApp();
    // Signed out, on the followed companies' tab: the sign-in form.
    m_delegate->store().setTab(FeedTab::following);
    QTRY_VERIFY(m_delegate->store().needsSignIn());
    StatusController &status = *m_delegate->status();
    QTRY_VERIFY_WITH_TIMEOUT(status.iconVisible(), 10000);
    QRect bolt;
    QTRY_VERIFY_WITH_TIMEOUT(!(bolt = boltOnScreen()).isNull(), 20000);
    // Time for the bar to finish taking the icon in before it is clicked.
    QTest::qWait(500);
    bolt = boltOnScreen();

    TrayPopup &popup = *status.popup();
    QVERIFY(openByIcon(bolt, popup));
    // On the screen, beside the icon: across its column, and below the bar (the bolt still
    // shows).
    const auto besideTheIcon = [&] {
        const QRect frame = popup.frameGeometry();
        return frame.left() <= bolt.center().x() && bolt.center().x() <= frame.right() &&
               frame.top() > bolt.bottom() && frame.top() <= bolt.bottom() + 24;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(
        besideTheIcon(),
        qPrintable(
            u"popup at %1,%2, icon at %3,%4"_s.arg(popup.x()).arg(popup.y()).arg(bolt.x()).arg(
                bolt.y())),
        10000);
    const QRect shown = popup.frameGeometry();
    QCOMPARE(shown.size(), QSize(420, 600));
    const QImage screen = waitUntilShown(popup);
    QVERIFY(!screen.isNull());
    QTRY_VERIFY(popup.isActiveWindow());
    QVERIFY(!boltIn(screen, QRect(0, 0, 1440, 48)).isNull());
    // As the user sees it once the e-mail field has the keyboard.
    QTest::qWait(200);
    saveScreen(u"popup"_s);

    // The sign-in form shows: typing lands in its e-mail field at once.
    SignInView *form = popup.view()->signInView();
    QVERIFY(form);
    QVERIFY(DesktopSession::type(u"ana@example.com"_s));
    QTRY_VERIFY(!form->emailField()->text().isEmpty() || !typed().isEmpty());
    QTest::qWait(300);
    QCOMPARE(typed(), QString());
    QCOMPARE(form->emailField()->text(), u"ana@example.com"_s);

    // Escape closes it, and the keyboard is back with the other application.
    QVERIFY(DesktopSession::key(u"Escape"_s));
    QTRY_VERIFY(!popup.isVisible());
    QVERIFY(DesktopSession::type(u"ls"_s));
    QTRY_COMPARE(typed(), u"ls"_s);

    // Opened again, it comes back at the same place; a click elsewhere closes it.
    QVERIFY(openByIcon(bolt, popup));
    QVERIFY(!waitUntilShown(popup).isNull());
    QTRY_COMPARE(popup.frameGeometry(), shown);
    QTRY_VERIFY(popup.isActiveWindow());
    // On the other application's window (a click on GNOME's bare background moves no focus).
    QVERIFY(isTypist(DesktopSession::screenshot().pixel(500, 450)));
    QVERIFY(DesktopSession::click(QPoint(500, 450)));
    QTRY_VERIFY(!popup.isVisible());

    if (m_desktop == u"gnome"_s) {
        // A single click opens the icon's menu, drawn by the shell; its first entry opens the
        // feed where the icon was last clicked.
        QVERIFY(DesktopSession::click(bolt.center()));
        // Where its entry is, once the menu has finished opening (it slides in: a place taken
        // on the way is no longer the entry's).
        const QString findEntry = uR"JS(
(() => {
    const Main = imports.ui.main;
    for (const indicator of Object.values(Main.panel.statusArea)) {
        if (!indicator.menu || !indicator.menu.isOpen)
            continue;
        for (const item of indicator.menu._getMenuItems()) {
            if (item.label && item.label.text.replace('_', '') === 'Open Morvantide') {
                const [x, y] = item.get_transformed_position();
                const [w, h] = item.get_transformed_size();
                return [Math.round(x + w / 2), Math.round(y + h / 2)];
            }
        }
    }
    return null;
})()
)JS"_s;
        QVariant entry;
        QVariant settled;
        QTRY_VERIFY_WITH_TIMEOUT(
            (entry = DesktopSession::evaluate(findEntry)).toList().size() == 2 &&
                (QTest::qWait(300), settled = DesktopSession::evaluate(findEntry)) == entry,
            10000);
        const QVariantList at = entry.toList();
        QVERIFY(DesktopSession::click(QPoint(at.at(0).toInt(), at.at(1).toInt())));
        QTRY_VERIFY_WITH_TIMEOUT(popup.isVisible(), 10000);
        QVERIFY(!waitUntilShown(popup).isNull());
        QTRY_COMPARE(popup.frameGeometry(), shown);
        QVERIFY(DesktopSession::key(u"Escape"_s));
        QTRY_VERIFY(!popup.isVisible());
    }
}

// The floating panel at the frame the user left it at, above the other application's window,
// and the same frame after a restart: never tiled, never resized by the compositor for good.
void DesktopSessionTest::panelFloatsAtItsFrame()
{
    const QRect frame(960, 220, 380, 520);
    {
        QSettings settings(Config::appId(), u"morvantide"_s);
        settings.setValue(OverlayController::frameKey(), frame);
        // "Solid": nothing of the window behind shows through, the header included.
        Prefs::setOverlayOpacity(settings, 1.0);
    }
    for (int start = 0; start < 2; ++start) {
        startApp();
        OverlayController &overlay = m_delegate->overlay();
        overlay.show();
        QTRY_VERIFY(overlay.isVisible());
        OverlayPanel *panel = overlay.panel();
        // Past the time a window manager takes to place a new window.
        QTest::qWait(1000);
        QCOMPARE(panel->geometry(), frame);
        const QImage screen = DesktopSession::screenshot();
        if (start == 0) {
            ViewTesting::save(screen, u"desktop-"_s + m_shots + u"-panel"_s);
        }
        QVERIFY(isDark(screen.pixel(frame.center())));
        QVERIFY(isDark(screen.pixel(frame.topLeft() + QPoint(20, 20))));
        QVERIFY(isDark(screen.pixel(frame.bottomRight() - QPoint(20, 20))));
        // In the header, between the feed menu and the live pill, the feed's background
        // (7, 8, 10) exactly, not mixed with the light window behind.
        const QPoint header = frame.topLeft() + QPoint(200, 16);
        QVERIFY2(near(screen.pixel(header), QColor(7, 8, 10), 3),
                 qPrintable(QColor(screen.pixel(header)).name()));
        // Just outside it, the other application shows.
        QVERIFY(isTypist(screen.pixel(frame.left() - 20, frame.center().y())));
        stopApp();
        QSettings settings(Config::appId(), u"morvantide"_s);
        QCOMPARE(settings.value(OverlayController::frameKey()).toRect(), frame);
    }
}

// The panel's first place keeps clear of the desktop's bars, which the compositor tells X11
// clients nothing of: 20 below the bar (sway's, as sway lays its workspace out; weston's panel
// along the top) and 20 in from the right.
void DesktopSessionTest::panelClearOfTheBars()
{
    int barBottom = -1;
    if (m_desktop == u"sway"_s) {
        QProcess swaymsg;
        swaymsg.start(u"swaymsg"_s, {u"-t"_s, u"get_workspaces"_s, u"-r"_s});
        QVERIFY(swaymsg.waitForFinished(10000));
        const QJsonArray workspaces =
            QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).array();
        for (const QJsonValue &workspace : workspaces) {
            if (workspace[u"visible"_s].toBool()) {
                barBottom = workspace[u"rect"_s][u"y"_s].toInt() - 1;
            }
        }
    } else if (m_desktop == u"weston"_s) {
        // Its desktop shell's panel, as the session configures it.
        barBottom = 31;
    } else {
        QSKIP("the desktop tells X11 clients its work area");
    }
    QVERIFY(barBottom > 0);
    {
        QSettings settings(Config::appId(), u"morvantide"_s);
        settings.remove(OverlayController::frameKey());
    }
    startApp();
    OverlayController &overlay = m_delegate->overlay();
    overlay.show();
    QTRY_VERIFY(overlay.isVisible());
    QTest::qWait(1000);
    const QRect frame = overlay.panel()->frameGeometry();
    QCOMPARE(frame.top(), barBottom + 1 + 20);
    QCOMPARE(frame.right(), 1440 - 1 - 20);
    const QImage screen = DesktopSession::screenshot();
    ViewTesting::save(screen, u"desktop-"_s + m_shots + u"-panel-first"_s);
    QVERIFY(isDark(screen.pixel(frame.center())));
    overlay.hide();
}

// A right click on the icon in a bar that draws no menus (swaybar) asks the app for the icon's
// menu: one of the app's own dark menus, below the bar beside the icon, the icon uncovered.
void DesktopSessionTest::iconMenuInTheAppsLook()
{
    if (m_desktop != u"sway"_s || qEnvironmentVariable("MORVANTIDE_BAR") == u"waybar"_s) {
        QSKIP("the bar draws the icon's menu itself, or there is no bar");
    }
    startApp();
    StatusController &status = *m_delegate->status();
    QTRY_VERIFY_WITH_TIMEOUT(status.iconVisible(), 10000);
    QRect bolt;
    QTRY_VERIFY_WITH_TIMEOUT(!(bolt = boltOnScreen()).isNull(), 20000);
    QTest::qWait(500);
    bolt = boltOnScreen();
    QMenu *menu = status.menu();
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        QVERIFY(DesktopSession::rightClick(bolt.center()));
        shown = QTest::qWaitFor([&] { return menu->isVisible(); }, 4000);
    }
    QVERIFY(shown);
    QTest::qWait(300);
    const QRect frame = menu->geometry();
    const QImage screen = DesktopSession::screenshot();
    ViewTesting::save(screen, u"desktop-"_s + m_shots + u"-icon-menu"_s);
    QVERIFY2(frame.top() > bolt.bottom() + 2,
             qPrintable(
                 u"menu at %1,%2, icon at %3,%4"_s.arg(frame.x()).arg(frame.y()).arg(bolt.x()).arg(
                     bolt.y())));
    QVERIFY(!boltIn(screen, QRect(0, 0, 1440, 48)).isNull());
    QVERIFY(QRect(0, 0, 1440, 900).contains(frame));
    // Dark, as the app's menus are (the desktop's own style draws it light).
    QVERIFY(isDark(screen.pixel(frame.left() + 4, frame.center().y())));
    QVERIFY(isDark(screen.pixel(frame.right() - 4, frame.bottom() - 4)));
    QVERIFY(DesktopSession::key(u"Escape"_s));
    QTRY_VERIFY(!menu->isVisible());
}

// The header's buttons answer the compositor's own pointer where they are drawn: the fold
// button folds the panel (and the settings keep it), the close button hides it. Their places are
// the design's: 10 points in from the header's right and 8 down, 18-point buttons 7 apart (the
// close button last, the fold button before it).
void DesktopSessionTest::panelHeaderAnswersThePointer()
{
    if (!DesktopSession::canClick()) {
        QSKIP("this desktop takes no pointer from outside here");
    }
    const QRect frame(960, 220, 380, 520);
    {
        QSettings settings(Config::appId(), u"morvantide"_s);
        settings.setValue(OverlayController::frameKey(), frame);
        Prefs::setOverlayFolded(settings, false);
    }
    startApp();
    OverlayController &overlay = m_delegate->overlay();
    overlay.show();
    QTRY_VERIFY(overlay.isVisible());
    QTest::qWait(1000);
    QTRY_COMPARE(overlay.panel()->geometry(), frame);
    const int middle = frame.top() + 8 + 9;
    const QPoint close(frame.right() + 1 - 10 - 9, middle);
    const QPoint fold(close.x() - 18 - 7, middle);

    QVERIFY(DesktopSession::click(fold));
    QTRY_VERIFY(overlay.isFolded());
    {
        QSettings settings(Config::appId(), u"morvantide"_s);
        QTRY_VERIFY(Prefs::overlayFolded(settings));
    }
    // Folded, it keeps its top edge: the buttons stay where they were.
    QTest::qWait(500);
    QVERIFY(DesktopSession::click(fold));
    QTRY_VERIFY(!overlay.isFolded());
    QTest::qWait(500);
    QVERIFY(DesktopSession::click(close));
    QTRY_VERIFY(!overlay.isVisible());
    QTRY_VERIFY(!overlay.panel()->isVisible());
    stopApp();
}

// The sign-in form of the floating panel takes the compositor's keyboard where the user asks
// for it, and gives it back when left. On weston, whose panel is a window it does not manage,
// the panel takes the keyboard by becoming a managed window for the time of typing, and stays
// where it was. A click into the e-mail field: what is typed goes there and not to the other
// application; a click into the password field and on "Sign in" signs in against the demo
// service; a click on the other application gives it the keyboard back, and the panel floats
// at its frame, unmanaged, again. Without a tray, "morvantide --toggle" with the form showing
// gives the form the keyboard at once.
void DesktopSessionTest::signInFromThePanel()
{
    if (!DesktopSession::canClick() || !DesktopSession::canType()) {
        QSKIP("this desktop takes no pointer and keyboard from outside here");
    }
    const QRect frame(960, 220, 380, 520);
    {
        QSettings settings(Config::appId(), u"morvantide"_s);
        settings.setValue(OverlayController::frameKey(), frame);
        Prefs::setOverlayFolded(settings, false);
    }
    startApp();
    FeedStore &store = m_delegate->store();
    store.setTab(FeedTab::following);
    QTRY_VERIFY(store.needsSignIn());
    OverlayController &overlay = m_delegate->overlay();
    overlay.show();
    QTRY_VERIFY(overlay.isVisible());
    OverlayPanel *panel = overlay.panel();
    QTest::qWait(1000);
    QTRY_COMPARE(panel->geometry(), frame);
    const bool unmanaged = panel->windowFlags().testFlag(Qt::X11BypassWindowManagerHint);
    // The form as the panel shows it now.
    const auto form = [&] { return overlay.feedView()->signInView(); };
    QVERIFY(form());
    QTRY_VERIFY(form()->isVisible());
    // The places where the fields and the button are drawn, on the desktop (the panel is at its
    // frame: checked above).
    const auto centre = [](const QWidget *widget) {
        return widget->mapToGlobal(widget->rect().center());
    };
    const QPoint email = centre(form()->emailField());
    const QPoint password = centre(form()->passwordField());
    const QPoint signIn = centre(form()->signInButton());
    QVERIFY(frame.contains(email) && frame.contains(password) && frame.contains(signIn));
    // The other application has the keyboard first (its field keeps what earlier cases typed).
    const QString before = typed();
    QVERIFY(DesktopSession::click(QPoint(500, 450)));
    QVERIFY(DesktopSession::type(u"a"_s));
    QTRY_COMPARE(typed(), before + u"a"_s);

    QVERIFY(DesktopSession::click(email));
    QTRY_VERIFY_WITH_TIMEOUT(panel->isActiveWindow(), 10000);
    QTRY_VERIFY(form()->emailField()->hasFocus());
    // Still at its frame, above the other application.
    QTRY_COMPARE(panel->geometry(), frame);
    QTest::qWait(300);
    saveScreen(u"panel-typing"_s);
    const QImage screen = DesktopSession::screenshot();
    QVERIFY(isDark(screen.pixel(frame.topLeft() + QPoint(20, 20))));
    QVERIFY(isDark(screen.pixel(frame.bottomRight() - QPoint(20, 20))));
    QVERIFY(DesktopSession::type(DemoService::demoEmail()));
    QTRY_COMPARE(form()->emailField()->text(), DemoService::demoEmail());
    QCOMPARE(typed(), before + u"a"_s);

    QVERIFY(DesktopSession::click(password));
    QTRY_VERIFY(form()->passwordField()->hasFocus());
    QVERIFY(DesktopSession::type(IdentityProvider::demoPassword()));
    QTRY_COMPARE(form()->passwordField()->text(), IdentityProvider::demoPassword());
    QCOMPARE(typed(), before + u"a"_s);
    QVERIFY(DesktopSession::click(signIn));
    QTRY_VERIFY_WITH_TIMEOUT(m_delegate->session().isSignedIn(), 20000);

    // Left: the other application has the keyboard again, and the panel floats as before.
    QVERIFY(DesktopSession::click(QPoint(500, 450)));
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isActiveWindow(), 10000);
    QVERIFY(DesktopSession::type(u"ls"_s));
    QTRY_COMPARE(typed(), before + u"als"_s);
    QTRY_COMPARE(panel->windowFlags().testFlag(Qt::X11BypassWindowManagerHint), unmanaged);
    QTest::qWait(500);
    QTRY_COMPARE(panel->geometry(), frame);
    QVERIFY(panel->isVisible());
    QVERIFY(isDark(DesktopSession::screenshot().pixel(frame.topLeft() + QPoint(20, 20))));
    saveScreen(u"panel-left"_s);

    if (hasTray()) {
        // The shortcut's command opens the popup there, which takes the keyboard by itself.
        stopApp();
        return;
    }
    // Signed out, the form shows again; the shortcut's command, with the panel hidden, brings
    // it back with the keyboard in the e-mail field.
    m_delegate->session().signOut();
    QTRY_VERIFY(store.needsSignIn());
    overlay.hide();
    QTRY_VERIFY(!panel->isVisible());
    QVERIFY(runToggle());
    QTRY_VERIFY(overlay.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(panel->isActiveWindow(), 10000);
    QTRY_VERIFY(form()->emailField()->hasFocus());
    QTRY_COMPARE(panel->geometry(), frame);
    QVERIFY(DesktopSession::type(u"ana"_s));
    QTRY_COMPARE(form()->emailField()->text(), u"ana"_s);
    QCOMPARE(typed(), before + u"als"_s);
    // Closed while typed into and shown again from the app (not by the keyboard): it floats
    // unmanaged at its frame, as at first.
    overlay.hide();
    QTRY_VERIFY(!panel->isVisible());
    // A moment later, as a user shows it again.
    QTest::qWait(300);
    overlay.show();
    QTRY_VERIFY(panel->isVisible());
    QCOMPARE(panel->windowFlags().testFlag(Qt::X11BypassWindowManagerHint), unmanaged);
    QTest::qWait(500);
    QTRY_COMPARE(panel->geometry(), frame);
    // Into the field again, and left.
    QVERIFY(DesktopSession::click(email));
    QTRY_VERIFY_WITH_TIMEOUT(panel->isActiveWindow(), 10000);
    QVERIFY(DesktopSession::type(u"x"_s));
    QTRY_COMPARE(form()->emailField()->text(), u"anax"_s);
    QVERIFY(DesktopSession::click(QPoint(500, 450)));
    QVERIFY(DesktopSession::type(u"x"_s));
    QTRY_COMPARE(typed(), before + u"alsx"_s);
    QTRY_COMPARE(panel->windowFlags().testFlag(Qt::X11BypassWindowManagerHint), unmanaged);
    stopApp();
}

// "morvantide --toggle" opens the feed and closes it again (without a tray, it brings the
// floating panel forward).
void DesktopSessionTest::toggleCommand()
{
    startApp();
    StatusController &status = *m_delegate->status();
    OverlayController &overlay = m_delegate->overlay();
    overlay.hide();
    if (!hasTray()) {
        QVERIFY(!status.iconVisible());
        QVERIFY(runToggle());
        QTRY_VERIFY(overlay.isVisible());
        QVERIFY(runToggle());
        QTRY_VERIFY(!overlay.isVisible());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(status.iconVisible(), 10000);
    QRect bolt;
    QTRY_VERIFY_WITH_TIMEOUT(!(bolt = boltOnScreen()).isNull(), 20000);
    // On the stories, so that the focus goes to the top one.
    FeedStore &store = m_delegate->store();
    store.setTab(FeedTab::everything);
    QTRY_VERIFY_WITH_TIMEOUT(!store.loading() && !store.items().isEmpty(), 20000);
    QVERIFY(runToggle());
    QTRY_VERIFY(status.isPopupShown());
    // Where nothing told the icon's place yet: the usable area's top-right corner, below the
    // bar (sway tells X11 clients nothing of its bar: the app asks sway), the icon uncovered.
    // (sway centres it first; the app moves it back as soon as sway lets it.)
    const auto placed = [&] {
        const QRect frame = status.popup()->frameGeometry();
        return frame.right() >= 1440 - 8 - 1 - 2 && frame.top() > bolt.bottom() &&
               frame.top() < 100;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(placed(),
                              qPrintable(u"%1,%2, icon at %3,%4"_s.arg(status.popup()->x())
                                             .arg(status.popup()->y())
                                             .arg(bolt.x())
                                             .arg(bolt.y())),
                              10000);
    // Opened by the desktop's shortcut, the popup has the keyboard and its focus mark shows,
    // though the compositor hands it the keyboard only some time after it is shown.
    QTRY_VERIFY_WITH_TIMEOUT(focusShows(), 10000);
    const QImage screen = waitUntilShown(*status.popup());
    QVERIFY(!screen.isNull());
    QVERIFY(!boltIn(screen, QRect(0, 0, 1440, 48)).isNull());
    ViewTesting::save(screen, u"desktop-"_s + m_shots + u"-toggled"_s);
    QVERIFY(runToggle());
    QTRY_VERIFY(!status.isPopupShown());
    QVERIFY(!overlay.isVisible());
}

// No portal and no key grab that works across the desktop's own windows: the welcome note and
// the settings say how to bind the command instead of promising Ctrl+Alt+Space.
void DesktopSessionTest::shortcutIsNotPromised()
{
    startApp();
    QTRY_VERIFY(!HotkeyLabel::instance()->isAvailable());
    QVERIFY2(WelcomeNote::hintText().contains(u"morvantide --toggle"_s),
             qPrintable(WelcomeNote::hintText()));
    QVERIFY(!WelcomeNote::hintText().contains(u"Ctrl+Alt+Space"_s));
}

// At output scale 2 (a 2880 x 1800 screen, 1440 x 900 of layout): the feed as the screen
// shows it (the popup where a tray is, else the floating panel), cropped, against the app's own
// renders at twice the pixels (sharp) and at one, doubled (as a compositor doubles an X11 window
// drawn at 1x). Where the desktop lets X11 applications draw at its scale (KWin's setting, with
// Xft.dpi 192 as Plasma sets it), the app draws at 2x and shows sharp; sway and weston give
// XWayland no such way: the feed shows as the doubled 1x render, in its place (the native
// Wayland platform would draw it sharp, but where the compositor puts it: placed wins there).
// The figures go to the log, the pictures to <build>/renders/desktop-*-scale2-*.png.
void DesktopSessionTest::sharpnessAtScaleTwo()
{
    if (qEnvironmentVariable("MORVANTIDE_SCALE") != u"2"_s) {
        QSKIP("the scale-2 runs measure this");
    }
    startApp();
    StatusController &status = *m_delegate->status();
    OverlayController &overlay = m_delegate->overlay();
    overlay.hide();
    FeedStore &store = m_delegate->store();
    store.setTab(FeedTab::everything);
    QTRY_VERIFY_WITH_TIMEOUT(!store.loading() && !store.items().isEmpty(), 20000);
    if (hasTray()) {
        QTRY_VERIFY_WITH_TIMEOUT(status.iconVisible(), 10000);
    }
    QVERIFY(runToggle());
    QWidget *window = nullptr;
    if (hasTray()) {
        QTRY_VERIFY(status.isPopupShown());
        window = status.popup();
        // In its place: the top-right corner, below the bar.
        QTRY_VERIFY_WITH_TIMEOUT(
            window->frameGeometry().right() >= 1440 - 8 - 1 - 2 && window->y() < 100, 10000);
    } else {
        QTRY_VERIFY(overlay.isVisible());
        window = overlay.panel();
    }
    QTest::qWait(1500);
    const QImage screen = DesktopSession::screenshot();
    QCOMPARE(screen.size(), QSize(2880, 1800));
    // The window's inside, clear of its rounded edge, in the screen's pixels.
    const QRect inside = window->frameGeometry().adjusted(12, 12, -12, -12);
    const QImage shown = screen.copy(QRect(inside.topLeft() * 2, inside.size() * 2));
    const auto render = [&](qreal ratio) {
        QImage image(window->size() * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::black);
        window->render(&image);
        image.setDevicePixelRatio(1);
        return image.copy(QRect(QPoint(12, 12) * ratio, inside.size() * ratio));
    };
    const QImage sharp = render(2);
    const QImage atOne = render(1);
    const QImage doubled =
        atOne.scaled(inside.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QImage smoothed =
        atOne.scaled(inside.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ViewTesting::save(shown, u"desktop-"_s + m_shots + u"-scale2-shown"_s);
    ViewTesting::save(sharp, u"desktop-"_s + m_shots + u"-scale2-sharp"_s);
    ViewTesting::save(doubled, u"desktop-"_s + m_shots + u"-scale2-doubled"_s);
    const qreal drawnAt = window->devicePixelRatioF();
    // Which render the screen shows: the nearest of the three.
    const double toSharp = difference(shown, sharp);
    const double toDoubled = difference(shown, doubled);
    const double toSmoothed = difference(shown, smoothed);
    qInfo("%s at scale 2, drawn at %.1fx: finest detail shown %.3f (2x render %.3f, 1x doubled "
          "%.3f); apart from the 2x render %.2f, the 1x doubled %.2f, the 1x smoothed %.2f",
          qPrintable(m_shots), drawnAt, fineDetail(shown), fineDetail(sharp), fineDetail(doubled),
          toSharp, toDoubled, toSmoothed);
    const bool showsSharp = toSharp < toDoubled && toSharp < toSmoothed;
    if (m_desktop == u"kwin"_s || m_desktop == u"gnome"_s) {
        // The desktop lets it: drawn at 2x, sharp.
        QCOMPARE(drawnAt, 2.0);
        QVERIFY(showsSharp);
        QVERIFY(fineDetail(shown) > 0.3);
    } else {
        // No way to draw at the scale through XWayland here: drawn at 1x and enlarged by the
        // compositor (doubled pixels on sway, smoothed on weston), in its place.
        QCOMPARE(drawnAt, 1.0);
        QVERIFY(!showsSharp);
    }
    QVERIFY(runToggle());
    QTRY_VERIFY(!status.isPopupShown() && !overlay.isVisible());
}

QTEST_MAIN(DesktopSessionTest)
#include "tst_desktop_session.moc"
