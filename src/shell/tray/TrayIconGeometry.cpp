#include "TrayIconGeometry.h"

#include "shell/x11/X11Connection.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

// The window the toolkit docks into an XEmbed tray: one per tray icon, and the application has
// one icon.
QWidget *dockedWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (isDockedWindow(window) && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

std::optional<QRect> fromXServer(QWidget *window)
{
    const X11Connection x11 = X11Connection::application();
    if (!x11) {
        return std::nullopt;
    }
    const std::optional<QPoint> position =
        x11.rootPosition(static_cast<xcb_window_t>(window->winId()));
    if (!position) {
        return std::nullopt;
    }
    // The X server counts device pixels; the screen's coordinates are logical ones.
    const qreal ratio = window->devicePixelRatioF();
    return QRect(QPoint(qRound(position->x() / ratio), qRound(position->y() / ratio)),
                 window->size());
}

} // namespace

bool isDockedWindow(const QObject *object)
{
    // The toolkit's own class for it, which it also gives as the object's name.
    return object->isWidgetType() && object->objectName() == QLatin1String("QSystemTrayIconSys");
}

std::optional<QRect> trayIconGeometry(const QSystemTrayIcon *icon)
{
    if (!icon->isVisible()) {
        return std::nullopt;
    }
    if (QWidget *window = dockedWindow()) {
        return fromXServer(window);
    }
    return std::nullopt;
}

void flushToDisplay()
{
    X11Connection::application().flush();
}
