#pragma once

#include "FeedTab.h"

#include <QRect>
#include <QString>
#include <QtGlobal>
#include <optional>

class QSettings;

//! The user's preferences that the feed store reads and writes. A value that is missing or of
//! the wrong type reads as its default.
namespace Prefs {

//! "tab": the tab on screen; everything by default.
FeedTab tab(const QSettings &settings);
void setTab(QSettings &settings, FeedTab tab);

//! "lastSeenId": the highest story id the user has seen; 0 by default.
qint64 lastSeenId(const QSettings &settings);
void setLastSeenId(QSettings &settings, qint64 id);

//! "lastNotifiedId": the highest story id already considered for alerts, in this run or an
//! earlier one; 0 by default. Read as "lastSeenId" is.
qint64 lastNotifiedId(const QSettings &settings);
void setLastNotifiedId(QSettings &settings, qint64 id);

//! "notify": whether new stories about followed companies raise alerts; on by default.
bool notify(const QSettings &settings);
void setNotify(QSettings &settings, bool on);

//! "overlayOpacity": the floating feed's background opacity; 0.94 by default. Any finite number
//! is kept as written, also one that none of the settings menu's choices offers.
qreal overlayOpacity(const QSettings &settings);
void setOverlayOpacity(QSettings &settings, qreal opacity);

//! "welcomed": whether the user has dismissed the welcome note; off by default.
bool welcomed(const QSettings &settings);
void setWelcomed(QSettings &settings, bool welcomed);

//! "overlayVisible": whether the floating feed showed when the application last ran; off by
//! default. Launch shows the panel again when it is on.
bool overlayVisible(const QSettings &settings);
void setOverlayVisible(QSettings &settings, bool visible);

//! "overlayFolded": whether the floating feed is folded to the newest story; off by default.
bool overlayFolded(const QSettings &settings);
void setOverlayFolded(QSettings &settings, bool folded);

//! "overlayExpandedHeight": the height in points the floating feed unfolds to; 0 (none yet) by
//! default. Read like "overlayOpacity".
qreal overlayExpandedHeight(const QSettings &settings);
void setOverlayExpandedHeight(QSettings &settings, qreal height);

//! "MorvantideOverlay": the floating feed's frame, saved by the panel on every move or resize.
QString overlayFrameKey();
//! The saved frame: a rectangle that is not empty; nothing otherwise (the panel then takes its
//! first position).
std::optional<QRect> overlayFrame(const QSettings &settings);

} // namespace Prefs
