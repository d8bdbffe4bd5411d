/*
 * Builds the rounded outline once, so that filling a capsule and asking for its path give the same
 * shape.
 */
#include "Capsule.h"

#include <QPainter>
#include <algorithm>

QPainterPath Capsule::shape(const QRectF &box)
{
    // Half the shorter side: a 60 × 20 box gets radius 10.
    const qreal radius = std::min(box.width(), box.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

void Capsule::fill(QPainter *painter, const QRectF &box, const QColor &color)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawPath(shape(box));
    painter->restore();
}
