/*
 * A text button on a capsule whose font, colours and paddings all come from one Look. Size and
 * painting read m_look directly, while the widget's own font is set alongside it to stay in step.
 * Swapping the Look or the label therefore also asks for a new layout and a repaint.
 */
#include "CapsuleButton.h"

#include "views/look/Capsule.h"
#include "views/text/TextLine.h"

#include <QPainter>
#include <cmath>

CapsuleButton::Look CapsuleButton::plain(const QFont &font, const QColor &textColor,
                                         const QColor &fill, qreal paddingX, qreal paddingY)
{
    // The same fill goes in for rest and hover, so the pointer changes nothing.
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
    // A new font or padding can change sizeHint, so the layout has to ask again.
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
    const TextLine label(text(), m_look.font);
    // Padding counts on both sides: a label 40.3 wide with paddingX 12 gives 64.3, rounded up to
    // 65.
    const qreal width = label.width() + 2 * m_look.paddingX;
    const qreal height = label.height() + 2 * m_look.paddingY;
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void CapsuleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    Capsule::fill(&painter, box, currentFill());
    TextLine(text(), m_look.font).draw(&painter, box, Qt::AlignHCenter, m_look.textColor);
    drawFocusRing(&painter, box, currentFill(), Capsule::shape);
}
