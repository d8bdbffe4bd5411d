#include "BrandMark.h"

#include "Brand.h"
#include "Theme.h"

#include "Symbols.h"

#include <QHash>
#include <QPainter>
#include <cmath>

namespace {

// The logo shrunk to side × side device pixels by averaging every pixel it covers (the smooth
// scale of QImage), not by sampling a few of them as a painter's bilinear filter does: the
// 256-pixel image drawn at 16 points would lose most of its pixels and show jagged edges. Each
// size is made once per image; views live on the main thread only.
QImage shrunk(const QImage &logo, int side)
{
    static QHash<QPair<qint64, int>, QImage> made;
    const QPair<qint64, int> key(logo.cacheKey(), side);
    const auto found = made.constFind(key);
    if (found != made.cend()) {
        return *found;
    }
    // Averaged with the colours weighted by their opacity, so the transparent corners do not
    // darken the edge.
    const QImage result = logo.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                              .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    made.insert(key, result);
    return result;
}

} // namespace

BrandMark::BrandMark(qreal size, QWidget *parent) : BrandMark(size, Brand::logo(), parent) {}

BrandMark::BrandMark(qreal size, std::optional<QImage> logo, QWidget *parent)
    : QWidget(parent), m_size(size), m_logo(std::move(logo))
{
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("Morvantide"));
}

QSize BrandMark::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_size));
    return {side, side};
}

void BrandMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The mark is size × size, centred in the widget (which is that size rounded up).
    const QRectF square(QRectF(rect()).center() - QPointF(m_size, m_size) / 2,
                        QSizeF(m_size, m_size));
    if (m_logo) {
        // Stretched into the square, as drawn: no clipping, no rounding. Shrunk beforehand to the
        // square's pixels at this ratio and put on whole device pixels, so that it is drawn
        // pixel for pixel.
        const qreal ratio = devicePixelRatioF();
        const int side = std::max(1, int(std::lround(m_size * ratio)));
        QImage picture = shrunk(*m_logo, side);
        picture.setDevicePixelRatio(ratio);
        const QSizeF shown = picture.deviceIndependentSize();
        const QPointF corner = Symbols::onDevicePixels(
            &painter, square.center() - QPointF(shown.width() / 2, shown.height() / 2));
        painter.drawImage(corner, picture);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::brand());
    painter.drawEllipse(square);
}
