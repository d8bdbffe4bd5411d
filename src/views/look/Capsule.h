#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

//! The capsule behind the pill, the paused bar and the capsule buttons: a rounded rectangle whose
//! ends are half circles.
namespace Capsule {

//! The capsule's outline in box.
QPainterPath shape(const QRectF &box);
//! Fills the capsule in box with color, antialiased.
void fill(QPainter *painter, const QRectF &box, const QColor &color);

} // namespace Capsule
