#pragma once

//! What the desktop's window manager does with the app's X11 windows, where it matters.
namespace WindowManager {

//! Whether the window manager puts floating windows where it likes instead of where the app
//! asks: sway centres every floating X11 window when it maps or resizes it. The popup, which
//! needs the keyboard, stays managed there and is moved back beside the icon through sway's IPC.
bool centresFloatingWindows();

//! Whether the window manager places the app's managed windows by itself, whatever place they
//! ask for: sway (above) and weston, which cascades new windows from the top-left corner. There
//! the floating panel is a window it does not manage (override-redirect), which it shows where
//! it is put, above all others and on every workspace.
bool placesWindowsItself();

//! Whether the compositor gives its keyboard only to windows it manages: weston and sway hand
//! none to an override-redirect window, whatever X focus it takes, and what is typed goes to the
//! window that had the keyboard before. There the floating panel becomes a managed window while
//! the user types into it.
bool keyboardOnlyForManagedWindows();

} // namespace WindowManager
