#include "WindowManager.h"

#include "shell/x11/X11Connection.h"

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

namespace {

bool westonManages()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return false;
    }
    // weston's X11 window manager names itself; weston sets no desktop name of its own.
    static const bool weston = X11Connection::application().windowManagerName() == "Weston WM";
    return weston;
}

} // namespace

bool placesWindowsItself()
{
    return centresFloatingWindows() || westonManages();
}

bool keyboardOnlyForManagedWindows()
{
    return centresFloatingWindows() || westonManages();
}

} // namespace WindowManager
