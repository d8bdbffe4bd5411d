#pragma once

// The Wayland desktop a test runs in (WITH_COMPOSITOR of with-session-bus.sh), driven the way a
// user drives it: through the compositor's own pointer and keyboard, so that input goes to
// whichever window the compositor gives it to, and seen through the compositor's screenshots,
// which show its bars and native windows as well as the X11 ones.

#include <QImage>
#include <QPoint>
#include <QString>
#include <QVariant>

namespace DesktopSession {

//! "sway", "weston", "kwin", "gnome", or empty outside such a session.
QString compositor();

//! Whether the compositor takes a pointer from outside (sway's virtual devices, GNOME's, the
//! keyboard and pointer of the X server weston draws into); KWin takes none here.
bool canClick();
//! Whether it takes a keyboard from outside (the virtual keyboard protocol, GNOME's devices).
bool canType();

//! Plugs the test's pointer and keyboard into the compositor, where it takes them, and keeps
//! them plugged in: call it before the windows under test show. (A keyboard plugged in later
//! makes sway hand the keyboard to its focused tiled window.)
bool plugIn();

//! Moves the pointer to at (global logical coordinates) and clicks the first button there,
//! count times in quick succession (2: a double click).
bool click(const QPoint &at, int count = 1);
//! Moves the pointer to at and clicks the second (right) button there; sway only.
bool rightClick(const QPoint &at);
//! Types text (plain lowercase letters, digits, '@' and '.').
bool type(const QString &text);
//! Presses and releases one key by its name: "Escape", "Return".
bool key(const QString &name);

//! The whole screen as the compositor shows it; a null image when it could not be taken.
QImage screenshot();

//! GNOME Shell only: evaluates JavaScript in the shell and gives back its answer decoded from
//! JSON (an invalid variant when it failed).
QVariant evaluate(const QString &script);

} // namespace DesktopSession
