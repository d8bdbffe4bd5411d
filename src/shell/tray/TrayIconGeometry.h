#pragma once

#include <QRect>
#include <optional>

class QObject;
class QSystemTrayIcon;

//! Where the tray shows the icon, in screen coordinates, where the tray lets that be known.
//! A tray that docks the icon by XEmbed takes the icon's own window into its panel; the toolkit
//! then reports the window's place inside the panel, so the place on the screen is asked of the
//! X server. A tray that hosts StatusNotifierItems draws the icon itself and tells nobody where.
std::optional<QRect> trayIconGeometry(const QSystemTrayIcon *icon);

//! Whether object is the window the toolkit docks into an XEmbed tray for a tray icon. The toolkit
//! makes it when a tray is there to take it, and makes a new one whenever a tray comes back.
bool isDockedWindow(const QObject *object);

//! Sends what the application has asked of the X server so far (the tray's dock request among
//! it) now, instead of when the event loop next gets to it; does nothing off X11.
void flushToDisplay();
