#pragma once

#include <QByteArray>
#include <QPoint>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>

//! The application's own connection to the X server, for the shell's pieces that speak to it
//! directly: the hotkey's key grabs, the floating panel's window hints and pointer state, the
//! tray icon's place on the screen. Empty (false) unless the platform is xcb; every query then
//! answers nothing. Replies and errors are owned by Reply, which frees them.
class X11Connection
{
public:
    struct FreeDeleter
    {
        void operator()(void *pointer) const { std::free(pointer); }
    };
    //! A reply or an error the X library allocated for the caller.
    template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

    //! The application's connection when its platform is xcb; an empty one elsewhere.
    static X11Connection application();

    explicit operator bool() const { return m_connection != nullptr; }
    xcb_connection_t *get() const { return m_connection; }

    //! The first screen's root window.
    xcb_window_t root() const;
    //! The atom named name; XCB_ATOM_NONE when the server did not answer.
    xcb_atom_t atom(const char *name) const;
    //! Sends what was asked of the server so far now, not when the event loop next gets to it.
    void flush() const;

    //! Whether the left button is down as the X server holds it: a drag that the window manager
    //! runs never shows its button to the application's own event stream.
    bool leftButtonDown() const;
    //! The running window manager's name (_NET_WM_NAME on its _NET_SUPPORTING_WM_CHECK
    //! window, EWMH); empty when none says.
    QByteArray windowManagerName() const;
    //! Whether a compositing manager holds the first screen's _NET_WM_CM_S0 selection.
    bool compositorRuns() const;
    //! Where window's top-left corner is on the root window, in device pixels.
    std::optional<QPoint> rootPosition(xcb_window_t window) const;
    //! Hands a move of window to the window manager as if it had begun with the left button
    //! pressed at pressedAt (root coordinates, device pixels): the window follows the pointer from
    //! there, by the way it travels, until the button is released.
    void startMove(xcb_window_t window, QPoint pressedAt) const;
    //! Presses and releases pointer button where the pointer is, as the XTEST extension does for
    //! input devices: what a grab took from the window under the pointer reaches it after all.
    //! False where the server has no XTEST.
    bool clickHere(uint8_t button) const;
    //! Puts window on every desktop, sticky, out of the task bar and the pager (EWMH). Sent to a
    //! mapped window: the window manager takes these requests once it manages the window.
    void joinAllDesktops(xcb_window_t window) const;

private:
    explicit X11Connection(xcb_connection_t *connection) : m_connection(connection) {}
    void sendToRoot(xcb_window_t window, xcb_atom_t type, std::array<uint32_t, 5> data) const;

    xcb_connection_t *m_connection = nullptr;
};
