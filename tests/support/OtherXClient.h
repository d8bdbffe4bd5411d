#pragma once

// Helpers of the tests on a private X display: presses and clicks sent by xdotool, the screen
// as it shows, and another X client with its own connection.

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

// Long enough for a press that xdotool has already sent to reach the application.
inline constexpr int DeliveryMs = 200;

//! Runs xdotool with the given arguments on the test's display and waits for it.
inline bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

inline bool press(const QString &keys)
{
    return xdotool({QStringLiteral("key"), keys});
}

//! Moves the pointer to at (screen coordinates) and clicks button there.
inline bool click(QPoint at, int button = 1)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QString::number(button)});
}

//! What the whole screen shows now.
inline QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

//! Another X client, as another application on the same display would be: its own connection, its
//! own key grabs and a window it can focus.
class OtherXClient
{
public:
    OtherXClient() : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
            xcb_get_keyboard_mapping_reply(
                m_connection,
                xcb_get_keyboard_mapping(m_connection, setup->min_keycode,
                                         setup->max_keycode - setup->min_keycode + 1),
                nullptr),
            &std::free);
        const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        for (int keycode = setup->min_keycode; keycode <= setup->max_keycode; ++keycode) {
            if (keysyms[(keycode - setup->min_keycode) * mapping->keysyms_per_keycode] == 0x20) {
                m_space = static_cast<xcb_keycode_t>(keycode);
                break;
            }
        }
    }
    ~OtherXClient() { xcb_disconnect(m_connection); }
    OtherXClient(const OtherXClient &) = delete;
    OtherXClient &operator=(const OtherXClient &) = delete;

    bool isConnected() const { return !xcb_connection_has_error(m_connection) && m_space; }

    //! Grabs space with these modifiers on the root window; false when the server refuses.
    bool grab(std::uint16_t modifiers)
    {
        xcb_generic_error_t *error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 1, m_root, modifiers, m_space,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return !error;
    }

    void ungrabAll()
    {
        xcb_ungrab_key(m_connection, XCB_GRAB_ANY, m_root, XCB_MOD_MASK_ANY);
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    //! Maps a window of this client and gives it the keyboard: the application in front.
    bool takeFocus()
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 200, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                          &events);
        xcb_map_window(m_connection, window);
        xcb_generic_error_t *error = xcb_request_check(
            m_connection, xcb_set_input_focus_checked(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT,
                                                      window, XCB_CURRENT_TIME));
        std::free(error);
        return !error;
    }

    //! The modifier and lock state of the keyboard as the server sees it.
    std::uint16_t modifierState()
    {
        std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr),
            &std::free);
        return pointer ? pointer->mask & 0xff : 0;
    }

    //! Whether a press of space reached this client (its grab or its focused window) within
    //! the timeout.
    bool receivedPress(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const bool pressed =
                    (event->response_type & ~0x80) == XCB_KEY_PRESS &&
                    reinterpret_cast<xcb_key_press_event_t *>(event)->detail == m_space;
                std::free(event);
                if (pressed) {
                    return true;
                }
            }
            QTest::qWait(10);
        }
        return false;
    }

    xcb_window_t root() const { return m_root; }
    xcb_keycode_t space() const { return m_space; }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    xcb_keycode_t m_space = 0;
};
