#pragma once

#include <QPoint>
#include <QRect>
#include <QWindow>

#include <optional>

//! sway's IPC socket (SWAYSOCK), for the one thing the app asks of sway directly: sway centres
//! every floating X11 window when it maps it, whatever position the window asked for, and its
//! IPC is sway's own way to put a window where it belongs.
namespace SwayIpc {

//! Whether sway's socket is there to speak to.
bool available();

//! Asks sway to move the X11 window to a position of the layout (logical pixels). The window is
//! one sway has just been asked to map: while sway does not manage it yet, the command is sent
//! again, for up to three seconds.
void placeWindow(WId window, QPoint at);

//! The part of screen that windows may take (logical pixels): the visible workspace's area on
//! that screen, which leaves out the bar. sway does not tell X11 clients where its bar is, so
//! their usable area is the whole screen. Asked and answered at once (sway answers in well
//! under a millisecond; nothing after a quarter of a second).
std::optional<QRect> usableArea(const QRect &screen);

} // namespace SwayIpc
