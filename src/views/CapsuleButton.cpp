/*
 * Draws a text button shaped like a capsule, with its font, colours and padding all taken from one
 * Look value. sizeHint() measures the label with that Look and paintEvent() draws with it, so size
 * and text follow the same font.
 */
#include "CapsuleButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

CapsuleButton::Look CapsuleButton::plain(const QFont &font, const QColor &textColor,
                                         const QColor &fill, qreal paddingX, qreal paddingY)
{
    return Look{font, textColor, fill, fill, paddingX, paddingY};
}

CapsuleButton::CapsuleButton(const QString &label, const Look &look, std::function<void()> action,
                             QWidget *parent)
    : PlainButton(std::move(action), parent), m_look(look)
{
    setText(label);
    setFont(look.font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleButton::setLook(const Look &look)
{
    m_look = look;
    setFont(look.font);
    // Font and padding feed sizeHint(), so a new look can change the size as well as the colours.
    updateGeometry();
    update();
}

void CapsuleButton::setLabel(const QString &label)
{
    if (label == text()) {
        return;
    }
    setText(label); // also updates the geometry and repaints
}

QColor CapsuleButton::currentFill() const
{
    return isHovered() ? m_look.hoverFill : m_look.fill;
}

QSize CapsuleButton::sizeHint() const
{
    const QFontMetricsF metrics(m_look.font);
    const qreal width = metrics.horizontalAdvance(text()) + 2 * m_look.paddingX;
    const qreal height = metrics.height() + 2 * m_look.paddingY;
    // Rounded up so that the text keeps its full room: 40.3 of text with a paddingX of 12 makes
    // 64.3, so 65.
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void CapsuleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    const qreal radius = box.height() / 2;

    painter.setPen(Qt::NoPen);
    painter.setBrush(currentFill());
    painter.drawRoundedRect(box, radius, radius);

    painter.setFont(m_look.font);
    painter.setPen(m_look.textColor);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text());

    // Pulled in by half the ring's width, so that a line of that width centred on the path ends at
    // the widget's edge instead of being clipped.
    const qreal inset = FocusRingWidth / 2;
    const QRectF ring = box.adjusted(inset, inset, -inset, -inset);
    QPainterPath shape;
    shape.addRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    drawFocusRing(&painter, shape);
}
