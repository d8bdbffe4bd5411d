/*
 * Works out window positions from rectangles alone and keeps no state. After a drop, the area
 * chosen by usableArea() is what origin() snaps within; onScreen() and firstOrigin() serve a panel
 * being built.
 */
#include "SnapTarget.h"

#include <algorithm>
#include <cstdlib>

namespace {

// QRect::right() and bottom() are one short of the edge; the rules want the edges themselves.
int rightEdge(const QRect &r)
{
    return r.x() + r.width();
}

int bottomEdge(const QRect &r)
{
    return r.y() + r.height();
}

} // namespace

std::optional<QRect> SnapTarget::usableArea(const QRect &frame, const QList<Screen> &screens,
                                            const std::optional<QRect> &ownUsable,
                                            const std::optional<QRect> &primaryUsable)
{
    const QPointF centre = QRectF(frame).center();
    // The first screen holding the frame's centre wins; the fallbacks count only when the centre
    // is off every screen.
    for (const Screen &screen : screens) {
        if (QRectF(screen.geometry).contains(centre)) {
            return screen.usable;
        }
    }
    if (ownUsable) {
        return ownUsable;
    }
    return primaryUsable;
}

std::optional<QPoint> SnapTarget::origin(const QRect &frame, const QRect &usable)
{
    int x = frame.x();
    if (std::abs(frame.x() - usable.x()) < snapDistance) {
        x = usable.x() + margin;
    } else if (std::abs(rightEdge(usable) - rightEdge(frame)) < snapDistance) {
        x = rightEdge(usable) - frame.width() - margin;
    }
    int y = frame.y();
    // Near both edges at once, the bottom wins here, while the left wins above.
    if (std::abs(bottomEdge(usable) - bottomEdge(frame)) < snapDistance) {
        y = bottomEdge(usable) - frame.height() - margin;
    } else if (std::abs(frame.y() - usable.y()) < snapDistance) {
        y = usable.y() + margin;
    }
    // Inside the usable area; a panel wider than it keeps its right edge in, one taller than it
    // its top edge (the header stays reachable).
    x = std::min(std::max(x, usable.x()), rightEdge(usable) - frame.width());
    // The order decides what gives way: a frame 1000 tall in an area from 0 to 800 gets min(y,
    // -200), then max(-200 or less, 0) = 0.
    y = std::max(std::min(y, bottomEdge(usable) - frame.height()), usable.y());
    const QPoint target(x, y);
    // No target means the caller starts no glide.
    if (target == frame.topLeft()) {
        return std::nullopt;
    }
    return target;
}

QRect SnapTarget::onScreen(const QRect &frame, const QList<Screen> &screens,
                           const QRect &primaryUsable)
{
    for (const Screen &screen : screens) {
        // Any overlap is enough to keep the frame, even if most of it is off the screen.
        if (screen.geometry.intersects(frame)) {
            return frame;
        }
    }
    return QRect(firstOrigin(frame.size(), primaryUsable), frame.size());
}

QPoint SnapTarget::firstOrigin(const QSize &size, const QRect &usable)
{
    constexpr int inset = 20;
    // A panel 340 wide in an area 1920 wide at (0, 0) starts at (1560, 20).
    return {rightEdge(usable) - size.width() - inset, usable.y() + inset};
}
