#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

#include <optional>

//! Where the floating panel goes after the user lets go of it, as pure functions of rectangles
//! in Qt's screen coordinates (top-left origin, y downwards). Every rule is stated by edge, so
//! "the bottom edge" is the lower edge on screen.
namespace SnapTarget {

//! Within this distance of an edge of the usable area a dropped panel snaps to that edge.
inline constexpr int snapDistance = 40;
//! The gap a snapped panel keeps from the edge.
inline constexpr int margin = 10;

//! One screen: its whole geometry and its usable (available) area.
struct Screen
{
    QRect geometry;
    QRect usable;
};

//! The usable area the panel snaps within: that of the first screen whose geometry holds the
//! frame's centre; else the panel's own screen's; else the primary screen's; else none.
std::optional<QRect> usableArea(const QRect &frame, const QList<Screen> &screens,
                                const std::optional<QRect> &ownUsable,
                                const std::optional<QRect> &primaryUsable);

//! The origin the panel glides to: the left edge is tested before the right one and the bottom
//! before the top (each strictly within snapDistance), then the frame is kept inside the usable
//! area. None when the panel is already there.
std::optional<QPoint> origin(const QRect &frame, const QRect &usable);

//! A restored frame that lies on none of the screens (a monitor was unplugged) is brought back
//! to the first position on the primary screen, its size kept; any other frame is kept.
QRect onScreen(const QRect &frame, const QList<Screen> &screens, const QRect &primaryUsable);

//! The first position of the panel: 20 in from the right edge and 20 below the top edge of the
//! usable area.
QPoint firstOrigin(const QSize &size, const QRect &usable);

} // namespace SnapTarget
