#include "TrayIconGeometry.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// The window the toolkit docks into an XEmbed tray: one per tray icon, and the application has
// one icon.
QWidget *dockedWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->objectName() == QLatin1String("QSystemTrayIconSys") && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

std::optional<QRect> fromXServer(QWidget *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return std::nullopt;
    }
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (screens.rem == 0) {
        return std::nullopt;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
        xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, id, screens.data->root, 0, 0),
            nullptr),
        &std::free);
    if (!reply) {
        return std::nullopt;
    }
    // The X server counts device pixels; the screen's coordinates are logical ones.
    const qreal ratio = window->devicePixelRatioF();
    return QRect(QPoint(qRound(reply->dst_x / ratio), qRound(reply->dst_y / ratio)),
                 window->size());
}

} // namespace

std::optional<QRect> trayIconGeometry(const QSystemTrayIcon *icon)
{
    if (!icon->isVisible() || !qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return std::nullopt;
    }
    if (QWidget *window = dockedWindow()) {
        return fromXServer(window);
    }
    return std::nullopt;
}

void flushToDisplay()
{
    if (!qGuiApp) {
        return;
    }
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (xcb_connection_t *connection = x11->connection()) {
            xcb_flush(connection);
        }
    }
}
