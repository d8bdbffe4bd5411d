/*
 * Wraps the xcb connection that Qt has already opened, so the shell can talk to the X server
 * beside Qt. The queries each send a request and block until its reply comes back, while requests
 * without a reply only queue up in xcb's buffer. That is why the methods that act on a window or
 * the pointer end with flush(). Wishes meant for the window manager go through sendToRoot(), which
 * does not flush by itself.
 */
#include "X11Connection.h"

#include <xcb/xtest.h>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>

X11Connection X11Connection::application()
{
    // qGuiApp is null before the application object exists, so it is tested first.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return X11Connection(nullptr);
    }
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return X11Connection(x11 ? x11->connection() : nullptr);
}

xcb_window_t X11Connection::root() const
{
    // rem counts the screens left in the iterator; at 0 its data must not be read.
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    return screens.rem > 0 ? screens.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

xcb_atom_t X11Connection::atom(const char *name) const
{
    // The 0 is only_if_exists: the server creates an atom it does not know yet, so a name nobody
    // has used still gets a valid atom.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(m_connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

void X11Connection::flush() const
{
    if (m_connection) {
        xcb_flush(m_connection);
    }
}

bool X11Connection::leftButtonDown() const
{
    const Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, root()), nullptr));
    return reply && (reply->mask & XCB_BUTTON_MASK_1);
}

QByteArray X11Connection::windowManagerName() const
{
    if (!m_connection) {
        return {};
    }
    // The window the root names must name itself too: one left over from a window manager that
    // has gone does not.
    const auto checkWindow = [this](xcb_window_t window) -> xcb_window_t {
        // Reads one 32-bit unit. A missing property still brings a reply, with type None and no
        // value, so type and length are both checked before the value is read as a window id.
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, atom("_NET_SUPPORTING_WM_CHECK"),
                             XCB_ATOM_WINDOW, 0, 1),
            nullptr));
        if (!reply || reply->type != XCB_ATOM_WINDOW ||
            xcb_get_property_value_length(reply.get()) < int(sizeof(xcb_window_t))) {
            return XCB_WINDOW_NONE;
        }
        return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
    };
    // If the root names 0x400001, window 0x400001 must hold the same id in its own property. If
    // that window no longer exists, the second read fails and yields XCB_WINDOW_NONE, which does
    // not match.
    const xcb_window_t window = checkWindow(root());
    if (window == XCB_WINDOW_NONE || checkWindow(window) != window) {
        return {};
    }
    // The length is counted in 32-bit units: 256 of them cap the name at 1024 bytes.
    const Reply<xcb_get_property_reply_t> name(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, window, atom("_NET_WM_NAME"),
                                                atom("UTF8_STRING"), 0, 256),
                               nullptr));
    if (!name) {
        return {};
    }
    // The value has no terminating zero, so its length is passed along; QByteArray copies the
    // bytes before the reply is freed.
    return QByteArray(static_cast<const char *>(xcb_get_property_value(name.get())),
                      xcb_get_property_value_length(name.get()));
}

bool X11Connection::compositorRuns() const
{
    const xcb_atom_t selection = atom("_NET_WM_CM_S0");
    const Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, selection), nullptr));
    return reply && reply->owner != XCB_NONE;
}

std::optional<QPoint> X11Connection::rootPosition(xcb_window_t window) const
{
    const xcb_window_t rootWindow = root();
    if (rootWindow == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    // Translates the window's own point (0, 0) into root coordinates, which gives its top-left
    // corner even when a window manager has put it inside a frame.
    const Reply<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, rootWindow, 0, 0), nullptr));
    if (!reply) {
        return std::nullopt;
    }
    return QPoint(reply->dst_x, reply->dst_y);
}

void X11Connection::sendToRoot(xcb_window_t window, xcb_atom_t type,
                               std::array<uint32_t, 5> data) const
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 makes the data five 32-bit words, matching the array's size.
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    // A window manager selects these events on the root, so the message reaches it there;
    // message.window tells it which window is meant.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_send_event(m_connection, 0, root(), mask, reinterpret_cast<const char *>(&message));
}

bool X11Connection::clickHere(uint8_t button) const
{
    // xcb caches this answer and keeps ownership of it, so it is not put in a Reply, which would
    // free it.
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(m_connection, &xcb_test_id);
    if (xtest == nullptr || !xtest->present) {
        return false;
    }
    // The press must come before the release. XCB_CURRENT_TIME is 0 here and means no delay, and
    // the coordinates are ignored for buttons. A true result says the requests were sent, not that
    // a window took the click.
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    flush();
    return true;
}

void X11Connection::startMove(xcb_window_t window, QPoint pressedAt) const
{
    // _NET_WM_MOVERESIZE_MOVE (8) with the left button (1), asked by an application (1). The
    // window manager takes the pointer: the application lets go of it first (EWMH).
    constexpr uint32_t move = 8;
    xcb_ungrab_pointer(m_connection, XCB_CURRENT_TIME);
    // A press at (640, 12) is sent as {640, 12, 8, 1, 1}. A negative coordinate, as on a partly
    // off-screen window, keeps its bits through the cast to uint32_t.
    sendToRoot(window, atom("_NET_WM_MOVERESIZE"),
               {uint32_t(pressedAt.x()), uint32_t(pressedAt.y()), move, 1, 1});
    flush();
}

void X11Connection::joinAllDesktops(xcb_window_t window) const
{
    // 0xFFFFFFFF is "all desktops"; some window managers want the sticky state instead.
    const uint32_t allDesktops = 0xFFFFFFFF;
    const xcb_atom_t desktop = atom("_NET_WM_DESKTOP");
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32,
                        1, &allDesktops);
    // The property written above is what a window manager reads when it starts to manage a window;
    // for one it manages already, this message is the request. The 1 marks an application as the
    // source.
    sendToRoot(window, desktop, {allDesktops, 1, 0, 0, 0});
    // Sticky, and out of the task bar and the pager (a tool window is not in them by type
    // alone on every window manager).
    constexpr uint32_t add = 1;
    const xcb_atom_t state = atom("_NET_WM_STATE");
    // One message carries at most two states, so three states need two messages; XCB_ATOM_NONE
    // fills the unused place.
    sendToRoot(window, state, {add, atom("_NET_WM_STATE_STICKY"), XCB_ATOM_NONE, 1, 0});
    sendToRoot(window, state,
               {add, atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER"), 1, 0});
    flush();
}
