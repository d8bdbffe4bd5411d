#include "BrandMark.h"

#include "Brand.h"
#include "Theme.h"

#include <QPainter>
#include <cmath>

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
        // Stretched into the square, as drawn: no clipping, no rounding.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(square, *m_logo);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::brand());
    painter.drawEllipse(square);
}
