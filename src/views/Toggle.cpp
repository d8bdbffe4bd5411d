/*
 * A labelled switch: text on the left, a track with a sliding knob on the right. A click reaches
 * nextCheckState, which asks the flip callback and shows the state it returns, so the switch
 * follows the outcome rather than the request. The checked state is the button's own, and the base
 * class gets an empty action.
 */
#include "Toggle.h"

#include "Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

Toggle::Toggle(const QString &label, const QFont &font, const QColor &textColor, bool on, Flip flip,
               QWidget *parent)
    : PlainButton({}, parent), m_textColor(textColor), m_flip(std::move(flip))
{
    // Has to come before setChecked, which does nothing on a button that is not checkable.
    setCheckable(true);
    setChecked(on);
    setText(label);
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor Toggle::trackColorOf(bool on)
{
    return on ? Theme::brand() : Theme::borderStrong();
}

QRectF Toggle::trackRect() const
{
    // The text width is rounded up as in sizeHint; changing one without the other would misplace
    // the track.
    const qreal left = std::ceil(QFontMetricsF(font()).horizontalAdvance(text())) + Gap;
    return QRectF(left, (height() - TrackHeight) / 2, TrackWidth, TrackHeight);
}

QSize Toggle::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal width = std::ceil(metrics.horizontalAdvance(text())) + Gap + TrackWidth;
    const qreal height = std::max(metrics.height(), TrackHeight);
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void Toggle::nextCheckState()
{
    const bool wanted = !isChecked();
    // If turning on is refused, the callback returns false and the switch simply stays off.
    // Without a callback the wanted state is taken.
    setChecked(m_flip ? m_flip(wanted) : wanted);
}

void Toggle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF track = trackRect();
    painter.setFont(font());
    painter.setPen(m_textColor);
    painter.drawText(QRectF(0, 0, track.left() - Gap, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());

    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColorOf(isOn()));
    painter.drawRoundedRect(track, radius, radius);

    const qreal knob = TrackHeight - 2 * KnobInset;
    // The knob keeps KnobInset from whichever end it rests at.
    const qreal knobLeft = isOn() ? track.right() - KnobInset - knob : track.left() + KnobInset;
    painter.setBrush(Theme::text());
    painter.drawEllipse(QRectF(knobLeft, track.top() + KnobInset, knob, knob));

    const qreal inset = FocusRingWidth / 2;
    const QRectF ring = track.adjusted(-inset - 1, -inset - 1, inset + 1, inset + 1);
    QPainterPath shape;
    shape.addRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    drawFocusRing(&painter, shape);
}
