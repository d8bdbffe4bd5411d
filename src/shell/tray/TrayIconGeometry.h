#pragma once

#include <QRect>
#include <optional>

class QSystemTrayIcon;

//! Where the tray shows the icon, in screen coordinates, where the tray lets that be known.
//! A tray that docks the icon by XEmbed takes the icon's own window into its panel; the toolkit
//! then reports the window's place inside the panel, so the place on the screen is asked of the
//! X server. A tray that hosts StatusNotifierItems draws the icon itself and tells nobody where.
std::optional<QRect> trayIconGeometry(const QSystemTrayIcon *icon);

//! Sends what the application has asked of the X server so far (the tray's dock request among
//! it) now, instead of when the event loop next gets to it; does nothing off X11.
void flushToDisplay();
