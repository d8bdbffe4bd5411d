#include "WindowManager.h"

#include <QGuiApplication>

namespace WindowManager {

bool centresFloatingWindows()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return false;
    }
    // sway hands its IPC socket to what it starts; session files name the desktop.
    const QByteArrayList desktops = qgetenv("XDG_CURRENT_DESKTOP").toLower().split(':');
    return qEnvironmentVariableIsSet("SWAYSOCK") || desktops.contains("sway");
}

} // namespace WindowManager
