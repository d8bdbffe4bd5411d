#include "FormButton.h"

#include "views/look/Symbols.h"
#include "views/text/TextLine.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// The drawn "G" is a little narrower than it is high, as the rounded letter is.
constexpr qreal LetterWidthRatio = 0.98;

} // namespace

FormButton::FormButton(const QString &title, const Look &look, Mark mark,
                       std::function<void()> action, QWidget *parent)
    : PlainButton(std::move(action), parent), m_look(look), m_mark(std::move(mark))
{
    setText(title);
    setFont(look.font);
    setFixedHeight(int(Height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FormButton::setTitle(const QString &title)
{
    if (title != text()) {
        setText(title); // also updates the geometry and repaints
    }
}

qreal FormButton::markWidth() const
{
    switch (m_mark.kind) {
    case Mark::Kind::None:
        return 0;
    case Mark::Kind::Symbol:
        return SymbolSide + MarkSpacing;
    case Mark::Kind::LetterG:
        return LetterHeight * LetterWidthRatio + MarkSpacing;
    }
    return 0;
}

qreal FormButton::contentWidth() const
{
    return markWidth() + TextLine(text(), m_look.font).width();
}

QSize FormButton::sizeHint() const
{
    return QSize(int(std::ceil(contentWidth() + 2 * MinimumPaddingX)), int(Height));
}

QSize FormButton::minimumSizeHint() const
{
    return QSize(int(std::ceil(contentWidth())), int(Height));
}

void FormButton::changeEvent(QEvent *event)
{
    PlainButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        update();
    }
}

void FormButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(DisabledOpacity);
    }

    // The fill takes the whole rectangle; the outline is stroked just inside it.
    QPainterPath filled;
    filled.addRoundedRect(QRectF(rect()), CornerRadius, CornerRadius);
    painter.fillPath(filled, m_look.fill);
    const qreal inset = OutlineWidth / 2;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                         CornerRadius - inset, CornerRadius - inset);
    if (m_look.outline.alpha() > 0) {
        painter.strokePath(shape, QPen(m_look.outline, OutlineWidth));
    }

    const qreal middle = height() / 2.0;
    qreal x = (width() - contentWidth()) / 2;
    switch (m_mark.kind) {
    case Mark::Kind::None:
        break;
    case Mark::Kind::Symbol:
        Symbols::draw(&painter, m_mark.symbol,
                      QRectF(x, middle - SymbolSide / 2, SymbolSide, SymbolSide), m_look.textColor);
        break;
    case Mark::Kind::LetterG:
        drawLetterG(&painter, QRectF(x, middle - LetterHeight / 2, LetterHeight * LetterWidthRatio,
                                     LetterHeight));
        break;
    }
    x += markWidth();

    // At the font's exact size: a 13.5-point title would draw at 14 through QFont.
    TextLine(text(), m_look.font)
        .draw(&painter, QRectF(x, 0, width() - x, height()), Qt::AlignLeft, m_look.textColor);

    drawFocusRing(&painter, QRectF(rect()), m_look.fill, [](const QRectF &box) {
        QPainterPath ring;
        ring.addRoundedRect(box, CornerRadius, CornerRadius);
        return ring;
    });
}

void FormButton::drawLetterG(QPainter *painter, const QRectF &box) const
{
    // No rounded face ships here: the bold rounded "G" is drawn as one stroke with round ends,
    // an open ring from the upper right round to the middle of the right side, then the bar
    // inwards.
    const qreal half = LetterStroke / 2;
    const QRectF ring = box.adjusted(half, half, -half, -half);
    const QPointF centre = ring.center();
    QPainterPath letter;
    letter.arcMoveTo(ring, 42);
    letter.arcTo(ring, 42, 318);
    letter.lineTo(centre.x() + ring.width() * 0.04, centre.y());
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(
        QPen(m_look.textColor, LetterStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawPath(letter);
    painter->restore();
}
