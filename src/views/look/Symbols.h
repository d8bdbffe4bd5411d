#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

//! The small monochrome symbols of the views ("bolt.fill", "pin", "pin.fill", "chevron.up",
//! "chevron.down", "xmark", "pause.circle", "ellipsis", "apple.logo"), drawn from our own SVG
//! files and tinted at draw time.
namespace Symbols {

//! Every symbol name there is.
QStringList names();
bool exists(const QString &name);

//! The symbol filling a square of side points, in color, at the device-pixel ratio; a null
//! image for an unknown name.
QImage image(const QString &name, qreal side, const QColor &color, qreal devicePixelRatio);

//! Draws the symbol centred in rect (as a square of the shorter side) at the painter's
//! device-pixel ratio, rounded to the nearest whole device pixel.
void draw(QPainter *painter, const QString &name, const QRectF &rect, const QColor &color);

//! The point nearest to point that lies on a whole pixel of the painter's device.
QPointF onDevicePixels(const QPainter *painter, const QPointF &point);

} // namespace Symbols
