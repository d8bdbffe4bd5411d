#include "X11Hotkey.h"

#include "shell/x11/X11Connection.h"

#include <QCoreApplication>

#include <xcb/xproto.h>

namespace {

// The keysym of the space bar (XK_space).
constexpr xcb_keysym_t SpaceKeysym = 0x0020;
constexpr std::uint16_t Combination = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
// NumLock sits on Mod2 and CapsLock on Lock in every keymap the X server ships.
constexpr std::uint16_t Locks = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
// The eight modifier bits of a key event's state; the bits above them are pointer buttons.
constexpr std::uint16_t ModifierBits = 0xff;

//! Every key code that the keyboard mapping gives the space bar.
QList<xcb_keycode_t> spaceKeycodes(xcb_connection_t *connection)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    X11Connection::Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr));
    QList<xcb_keycode_t> keycodes;
    if (!mapping) {
        return keycodes;
    }
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKeycode = mapping->keysyms_per_keycode;
    for (int index = 0; index < count; ++index) {
        for (int column = 0; column < perKeycode; ++column) {
            if (keysyms[index * perKeycode + column] == SpaceKeysym) {
                keycodes.append(static_cast<xcb_keycode_t>(setup->min_keycode + index));
                break;
            }
        }
    }
    return keycodes;
}

} // namespace

X11Hotkey::X11Hotkey(QObject *parent) : QObject(parent) {}

X11Hotkey::~X11Hotkey()
{
    unregister();
}

QList<std::uint16_t> X11Hotkey::grabbedModifiers()
{
    return {Combination, Combination | XCB_MOD_MASK_2, Combination | XCB_MOD_MASK_LOCK,
            Combination | Locks};
}

bool X11Hotkey::registerAction(Action action)
{
    unregister();
    xcb_connection_t *x = X11Connection::application().get();
    if (!x) {
        return false;
    }
    const QList<xcb_keycode_t> keycodes = spaceKeycodes(x);
    struct Pending
    {
        Grab grab;
        xcb_void_cookie_t cookie;
    };
    QList<Pending> pending;
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(x)); roots.rem;
         xcb_screen_next(&roots)) {
        for (const xcb_keycode_t keycode : keycodes) {
            for (const std::uint16_t modifiers : grabbedModifiers()) {
                // Not owner events: every press goes to the root window, also while one of our
                // own windows has the focus.
                const xcb_void_cookie_t cookie =
                    xcb_grab_key_checked(x, 0, roots.data->root, modifiers, keycode,
                                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
                pending.append({{roots.data->root, keycode, modifiers}, cookie});
            }
        }
    }
    bool refused = pending.isEmpty();
    for (const Pending &request : pending) {
        // A grab that another client holds answers BadAccess; it is only a refusal here.
        if (const X11Connection::Reply<xcb_generic_error_t> error{
                xcb_request_check(x, request.cookie)}) {
            refused = true;
        } else {
            m_grabs.append(request.grab);
        }
    }
    if (refused) {
        // All or nothing: a combination that works only while NumLock is off is not offered.
        release(x);
        return false;
    }
    m_action = std::move(action);
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

void X11Hotkey::unregister()
{
    m_action = nullptr;
    if (m_grabs.isEmpty()) {
        return;
    }
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    if (xcb_connection_t *x = X11Connection::application().get()) {
        release(x);
    }
    m_grabs.clear();
}

void X11Hotkey::release(xcb_connection_t *connection)
{
    for (const Grab &grab : std::as_const(m_grabs)) {
        xcb_ungrab_key(connection, grab.keycode, grab.root, grab.modifiers);
    }
    xcb_flush(connection);
    m_grabs.clear();
}

bool X11Hotkey::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result)
{
    Q_UNUSED(result);
    if (m_grabs.isEmpty() || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const std::uint8_t type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
        return false;
    }
    const auto *key = static_cast<const xcb_key_press_event_t *>(message);
    const std::uint16_t modifiers = key->state & ModifierBits;
    bool ours = false;
    for (const Grab &grab : std::as_const(m_grabs)) {
        if (grab.root == key->event && grab.keycode == key->detail && grab.modifiers == modifiers) {
            ours = true;
            break;
        }
    }
    if (!ours) {
        return false;
    }
    if (type == XCB_KEY_PRESS) {
        // Run after this filter has returned, from the event loop: the action may open windows,
        // or give the combination back, which must not happen inside the event dispatch.
        QMetaObject::invokeMethod(this, &X11Hotkey::handlePress, Qt::QueuedConnection);
    }
    return true;
}

void X11Hotkey::handlePress()
{
    if (m_action) {
        // A copy: the action may replace or clear itself.
        const Action action = m_action;
        action();
    }
}
