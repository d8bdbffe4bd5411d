#include "Lifelong.h"
#include "shell/panel/OverlayController.h"
#include "shell/panel/OverlayPanel.h"

#include "auth/OAuthFlow.h"
#include "feed/Prefs.h"
#include "views/OverlayHeader.h"
#include "views/SignInView.h"
#include "views/controls/Field.h"

#include "OverlayRig.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include <xcb/xcb.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

//! The floating feed panel on a real X server (Xvfb, 1440 × 900) under a real window manager
//! (openbox), with a 25-point dock along the bottom so that the usable area is (0, 0)–(1440, 875).
//! The pointer is driven with xdotool, and the panel's settle wait asks the X server whether the
//! left button is down. Openbox honours the above state and "every desktop" (_NET_WM_DESKTOP
//! 0xFFFFFFFF) but not the sticky state, so the test reads the desktop.
class TestOverlayPanelX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void firstShowStaysAboveWithoutFocus();
    void dropNearAnEdge();
    void dragByTheHeader();
    void resizeByEdgesAndCorners_data();
    void resizeByEdgesAndCorners();
    void typingIntoTheSignInForm();
    void placedElsewhereByTheWindowManager();

private:
    QProcess m_windowManager;
};

namespace {

xcb_connection_t *connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_window_t root()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

xcb_atom_t atom(const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection(), xcb_intern_atom(connection(), 0, uint16_t(qstrlen(name)), name), nullptr);
    xcb_atom_t found = XCB_ATOM_NONE;
    if (reply) {
        found = reply->atom;
    }
    free(reply);
    return found;
}

// A 32-bit list property of a window.
QList<uint32_t> windowProperty(xcb_window_t window, const char *name)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection(),
        xcb_get_property(connection(), 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr);
    QList<uint32_t> values;
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        values = QList<uint32_t>(data, data + count);
    }
    free(reply);
    return values;
}

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(u"xdotool"_s, arguments) == 0;
}

// A dock of 25 points along the bottom edge, as a desktop's panel reserves it.
xcb_window_t reserveBottom(int height)
{
    const xcb_window_t dock = xcb_generate_id(connection());
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection())).data;
    xcb_create_window(connection(), XCB_COPY_FROM_PARENT, dock, screen->root, 0,
                      int16_t(900 - height), 1440, uint16_t(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const uint32_t type = atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, dock, atom("_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &type);
    const uint32_t strut[12] = {0, 0, 0, uint32_t(height), 0, 0, 0, 0, 0, 0, 0, 1439};
    xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, dock, atom("_NET_WM_STRUT_PARTIAL"),
                        XCB_ATOM_CARDINAL, 32, 12, strut);
    xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, dock, atom("_NET_WM_STRUT"),
                        XCB_ATOM_CARDINAL, 32, 4, strut);
    xcb_map_window(connection(), dock);
    xcb_flush(connection());
    return dock;
}

using Rig = OverlayRig;

// Like the application's, a store lives to the end of the process.
Rig &newRig()
{
    return lifelong<Rig>();
}

} // namespace

void TestOverlayPanelX11::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    m_windowManager.start(u"openbox"_s, {u"--sm-disable"_s});
    QVERIFY(m_windowManager.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!windowProperty(root(), "_NET_SUPPORTING_WM_CHECK").isEmpty(), 5000);
    // A window manager that has just started may not count the dock's reserve yet: map it
    // again until the usable area shows it.
    const xcb_window_t dock = reserveBottom(25);
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (QTest::qWaitFor([] { return windowProperty(root(), "_NET_WORKAREA").value(3) == 875; },
                            500)) {
            break;
        }
        xcb_unmap_window(connection(), dock);
        xcb_map_window(connection(), dock);
        xcb_flush(connection());
    }
    QCOMPARE(windowProperty(root(), "_NET_WORKAREA").value(3), 875u);
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::primaryScreen()->availableGeometry(),
                              QRect(0, 0, 1440, 875), 10000);
}

void TestOverlayPanelX11::cleanupTestCase()
{
    m_windowManager.terminate();
    m_windowManager.waitForFinished(5000);
}

void TestOverlayPanelX11::firstShowStaysAboveWithoutFocus()
{
    Rig &rig = newRig();
    // The window the user works in, with the focus.
    QWidget work;
    work.setWindowTitle(u"work"_s);
    work.setGeometry(900, 0, 500, 500);
    work.show();
    QVERIFY(QTest::qWaitForWindowActive(&work));
    const auto workWindow = uint32_t(work.winId());
    QTRY_COMPARE(windowProperty(root(), "_NET_ACTIVE_WINDOW").value(0), workWindow);

    OverlayController controller(&rig.views, &rig.clock, &rig.settings);
    controller.show();
    OverlayPanel *panel = controller.panel();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    const auto panelWindow = uint32_t(panel->winId());

    // 20 in from the right edge and 20 below the top of the usable area.
    QTRY_COMPARE(panel->geometry(), QRect(1080, 20, 340, 360));
    // The window manager draws no frame of its own around it.
    QTRY_COMPARE(panel->frameGeometry(), panel->geometry());

    QTRY_VERIFY(windowProperty(panelWindow, "_NET_WM_STATE").contains(atom("_NET_WM_STATE_ABOVE")));
    QTRY_VERIFY(
        windowProperty(panelWindow, "_NET_WM_STATE").contains(atom("_NET_WM_STATE_SKIP_TASKBAR")));
    QTRY_COMPARE(windowProperty(panelWindow, "_NET_WM_DESKTOP").value(0), 0xFFFFFFFFu);

    // No compositor runs here: the card's corners are cut off the window itself.
    QVERIFY(!OverlayPanel::compositorRuns());
    QVERIFY(!panel->mask().isEmpty());
    QVERIFY(!panel->mask().contains(QPoint(0, 0)));
    QVERIFY(!panel->mask().contains(QPoint(339, 359)));
    QVERIFY(panel->mask().contains(QPoint(14, 14)));
    QVERIFY(panel->mask().contains(QPoint(170, 0)));

    // The focus stayed with the work window.
    QTest::qWait(200);
    QCOMPARE(windowProperty(root(), "_NET_ACTIVE_WINDOW").value(0), workWindow);
    QVERIFY(!panel->isActiveWindow());

    // Raising the work window leaves the panel above it.
    work.raise();
    work.activateWindow();
    QTest::qWait(200);
    const QList<uint32_t> stacking = windowProperty(root(), "_NET_CLIENT_LIST_STACKING");
    QVERIFY(stacking.contains(workWindow));
    QVERIFY(stacking.indexOf(panelWindow) > stacking.indexOf(workWindow));

    // A click on the panel (its header) leaves the keyboard where it was.
    const QPoint header = panel->mapToGlobal(QPoint(170, 16));
    QVERIFY(xdotool({u"mousemove"_s, QString::number(header.x()), QString::number(header.y()),
                     u"click"_s, u"1"_s}));
    QTest::qWait(300);
    QCOMPARE(windowProperty(root(), "_NET_ACTIVE_WINDOW").value(0), workWindow);
    QVERIFY(!panel->isActiveWindow());
    controller.hide();
}

void TestOverlayPanelX11::dropNearAnEdge()
{
    Rig &rig = newRig();
    OverlayPanel panel(&rig.clock); // the pointer state comes from the X server
    panel.setGeometry(500, 300, 340, 360);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTRY_COMPARE(panel.geometry(), QRect(500, 300, 340, 360));
    // Let the window manager's placement moves settle.
    rig.clock.advance(120ms);
    QTRY_VERIFY(!panel.isSettling());
    QTRY_VERIFY(!panel.isGliding());

    // The left button held down (elsewhere on the screen) while the panel lands 25 from the left.
    QVERIFY(xdotool({u"mousemove"_s, u"700"_s, u"700"_s, u"mousedown"_s, u"1"_s}));
    panel.move(25, 300);
    QTRY_COMPARE(panel.pos(), QPoint(25, 300));
    QVERIFY(panel.isSettling());
    for (int tick = 0; tick < 5; ++tick) {
        rig.clock.advance(120ms);
        QTest::qWait(20);
    }
    QVERIFY(panel.isSettling());
    QVERIFY(!panel.isGliding());
    QCOMPARE(panel.pos(), QPoint(25, 300));

    // Released: the next tick of the settle wait starts the glide to 10 from the edge.
    QVERIFY(xdotool({u"mouseup"_s, u"1"_s}));
    rig.clock.advance(120ms);
    QTRY_VERIFY(panel.isGliding());
    QTRY_VERIFY(!panel.isGliding());
    QTRY_COMPARE(panel.pos(), QPoint(10, 300));
    QVERIFY(!panel.isSettling());
}

void TestOverlayPanelX11::dragByTheHeader()
{
    Rig &rig = newRig();
    rig.settings.setValue(OverlayController::frameKey(), QRect(500, 300, 340, 360));
    OverlayController controller(&rig.views, &rig.clock, &rig.settings);
    controller.show();
    OverlayPanel *panel = controller.panel();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QTRY_COMPARE(panel->geometry(), QRect(500, 300, 340, 360));
    rig.clock.advance(120ms);
    QTRY_VERIFY(!panel->isSettling());
    QTRY_VERIFY(!panel->isGliding());

    // Pressed on the header between the tab menu and the live pill, and dragged to the left
    // until the panel's left edge is 25 from the screen's. Openbox tells the panel where it is
    // only when the drag ends.
    QWidget *header = controller.feedView()->overlayHeader();
    const QPoint grip = header->mapToGlobal(QPoint(200, header->height() / 2));
    QVERIFY(xdotool({u"mousemove"_s, QString::number(grip.x()), QString::number(grip.y())}));
    QTest::qWait(100);
    QVERIFY(xdotool({u"mousedown"_s, u"1"_s}));
    QTest::qWait(100);
    for (const int x : {grip.x() - 100, grip.x() - 300, grip.x() - 475}) {
        QVERIFY(xdotool({u"mousemove"_s, QString::number(x), QString::number(grip.y())}));
        QTest::qWait(100);
    }
    QVERIFY(xdotool({u"mouseup"_s, u"1"_s}));
    QTRY_COMPARE(panel->pos(), QPoint(25, 300));
    QVERIFY(panel->isSettling());
    rig.clock.advance(120ms);
    QTRY_VERIFY(panel->isGliding());
    QTRY_VERIFY(!panel->isGliding());
    QCOMPARE(panel->pos(), QPoint(10, 300));
    // Every move was saved.
    QTRY_COMPARE(rig.settings.value(OverlayController::frameKey()).toRect(),
                 QRect(10, 300, 340, 360));
}

void TestOverlayPanelX11::resizeByEdgesAndCorners_data()
{
    // Where it is pressed, in the panel from its top-left corner: a corner's grip inside the
    // card's rounded corner (the window's shape leaves out what is outside it).
    QTest::addColumn<QPoint>("grip");
    QTest::addColumn<QPoint>("by");
    QTest::addColumn<QRect>("frame");
    QTest::newRow("bottom-right corner")
        << QPoint(332, 352) << QPoint(60, 40) << QRect(500, 300, 400, 400);
    QTest::newRow("left edge") << QPoint(1, 180) << QPoint(-40, 0) << QRect(460, 300, 380, 360);
    QTest::newRow("top edge") << QPoint(170, 1) << QPoint(0, 30) << QRect(500, 330, 340, 330);
    // Never smaller than 260 by 160.
    QTest::newRow("to the least size")
        << QPoint(332, 352) << QPoint(-200, -300) << QRect(500, 300, 260, 160);
}

// The panel's edges and corners resize it, as a window's frame would; the new frame is saved.
void TestOverlayPanelX11::resizeByEdgesAndCorners()
{
    QFETCH(QPoint, grip);
    QFETCH(QPoint, by);
    QFETCH(QRect, frame);
    Rig &rig = newRig();
    rig.settings.setValue(OverlayController::frameKey(), QRect(500, 300, 340, 360));
    rig.settings.setValue(u"overlayFolded"_s, false);
    OverlayController controller(&rig.views, &rig.clock, &rig.settings);
    controller.show();
    OverlayPanel *panel = controller.panel();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QTRY_COMPARE(panel->geometry(), QRect(500, 300, 340, 360));

    const QPoint from = panel->mapToGlobal(grip);
    QVERIFY(xdotool({u"mousemove"_s, QString::number(from.x()), QString::number(from.y())}));
    QTest::qWait(100);
    QVERIFY(xdotool({u"mousedown"_s, u"1"_s}));
    QTest::qWait(100);
    for (const int step : {1, 2}) {
        const QPoint to = from + by * step / 2;
        QVERIFY(xdotool({u"mousemove"_s, QString::number(to.x()), QString::number(to.y())}));
        QTest::qWait(100);
    }
    QVERIFY(xdotool({u"mouseup"_s, u"1"_s}));
    QTRY_COMPARE(panel->geometry(), frame);
    QTRY_COMPARE(rig.settings.value(OverlayController::frameKey()).toRect(), frame);
    controller.hide();
}

void TestOverlayPanelX11::typingIntoTheSignInForm()
{
    Rig &rig = newRig();
    rig.store.setTab(FeedTab::following); // signed out: the sign-in form
    QWidget work;
    work.setGeometry(100, 100, 400, 400);
    work.show();
    QVERIFY(QTest::qWaitForWindowActive(&work));

    OverlayController controller(&rig.views, &rig.clock, &rig.settings);
    controller.show();
    OverlayPanel *panel = controller.panel();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QTRY_VERIFY(controller.feedView()->signInView());
    Field *field = controller.feedView()->signInView()->emailField();
    QTRY_VERIFY(field->isVisible());
    QVERIFY(!panel->isActiveWindow());

    // A click into the field gives the panel the keyboard.
    const QPoint point = field->mapToGlobal(QPoint(field->width() / 2, field->height() / 2));
    QVERIFY(xdotool({u"mousemove"_s, QString::number(point.x()), QString::number(point.y()),
                     u"click"_s, u"1"_s}));
    QTRY_VERIFY(panel->isActiveWindow());
    QVERIFY(xdotool({u"type"_s, u"ab"_s}));
    QTRY_COMPARE(field->text(), u"ab"_s);
}

// A window manager that puts a new window elsewhere than asked (a tiling or centring compositor
// does, before the user touched it): the panel asks for its frame once more, and the saved frame
// stays the user's. Stood in for by another client moving the window, the button up.
void TestOverlayPanelX11::placedElsewhereByTheWindowManager()
{
    Rig &rig = newRig();
    const QRect saved(200, 150, 340, 360);
    rig.settings.setValue(OverlayController::frameKey(), saved);
    OverlayController controller(&rig.views, &rig.clock, &rig.settings);
    controller.show();
    OverlayPanel *panel = controller.panel();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QTRY_COMPARE(panel->geometry(), saved);
    QVERIFY(panel->isBeingPlaced());

    QVERIFY(xdotool({u"windowmove"_s, QString::number(panel->winId()), u"550"_s, u"281"_s}));
    QTRY_VERIFY(!panel->isBeingPlaced());
    QCOMPARE(rig.settings.value(OverlayController::frameKey()).toRect(), saved);
    // Openbox grants the second request.
    QTRY_COMPARE(panel->geometry(), saved);

    // From then on, a move is the user's and is saved.
    QVERIFY(xdotool({u"windowmove"_s, QString::number(panel->winId()), u"400"_s, u"300"_s}));
    QTRY_COMPARE(rig.settings.value(OverlayController::frameKey()).toRect(),
                 QRect(400, 300, 340, 360));
    controller.hide();
}

QTEST_MAIN(TestOverlayPanelX11)
#include "tst_overlay_panel_x11.moc"
