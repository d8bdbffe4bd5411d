#pragma once

#include <QRect>
#include <QString>

class QScreen;

//! The part of a screen that the desktop's bars leave to windows, in logical pixels, as far as
//! the desktop lets an X11 client know it. An X11 desktop reports it (the work area, the screen's
//! available geometry); through XWayland the compositor does not: sway is asked over its IPC,
//! and weston's panel is where its configuration puts it, at its fixed size.
namespace DesktopArea {

//! The usable area of screen.
QRect usable(const QScreen *screen);

//! weston's usable area of a screen of geometry screen, for the [shell] section's
//! panel-position of its configuration (weston.ini's text; empty when there is none): its
//! panel takes 32 pixels along that edge ("top" when not set), none for "none".
QRect westonUsable(const QRect &screen, const QString &configuration);

} // namespace DesktopArea
