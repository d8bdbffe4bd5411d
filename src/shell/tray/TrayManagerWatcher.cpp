#include "TrayManagerWatcher.h"

#include "shell/x11/X11Connection.h"

#include <QCoreApplication>

TrayManagerWatcher::TrayManagerWatcher(QObject *parent) : QObject(parent)
{
    const X11Connection x11 = X11Connection::application();
    if (!x11) {
        return;
    }
    m_selection = x11.atom("_NET_SYSTEM_TRAY_S0");
    m_manager = x11.atom("MANAGER");
    xcb_connection_t *connection = x11.get();
    const xcb_window_t root = x11.root();
    // The MANAGER message goes to the root window for its structure's listeners. The toolkit
    // listens to the root on this same connection: its events are kept, this one added.
    const X11Connection::Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root),
                                        nullptr));
    const uint32_t mask =
        (attributes ? attributes->your_event_mask : 0U) | uint32_t{XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const X11Connection::Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, m_selection), nullptr));
    follow(owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE});
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TrayManagerWatcher::~TrayManagerWatcher()
{
    if (m_selection != 0 && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

void TrayManagerWatcher::follow(uint32_t window)
{
    m_owner = window;
    if (window == XCB_WINDOW_NONE) {
        return;
    }
    const X11Connection x11 = X11Connection::application();
    // The owner's end is its window's destruction. The toolkit follows the same window on this
    // connection for the same reason, with the same mask.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(x11.get(), window, XCB_CW_EVENT_MASK, &mask);
    x11.flush();
}

bool TrayManagerWatcher::nativeEventFilter(const QByteArray &eventType, void *message,
                                           qintptr *result)
{
    Q_UNUSED(result);
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    switch (event->response_type & ~0x80) {
    case XCB_CLIENT_MESSAGE: {
        const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
        // MANAGER: the time, the selection, its new owner.
        if (client->type == m_manager && client->format == 32 &&
            client->data.data32[1] == m_selection && client->data.data32[2] != m_owner) {
            follow(client->data.data32[2]);
            Q_EMIT changed();
        }
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *destroyed = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        if (m_owner != XCB_WINDOW_NONE && destroyed->window == m_owner) {
            m_owner = XCB_WINDOW_NONE;
            Q_EMIT changed();
        }
        break;
    }
    default:
        break;
    }
    // The toolkit's own tray tracker hears the same events.
    return false;
}
