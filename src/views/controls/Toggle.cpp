/*
 * Lays a wrapping label and a track side by side and turns a press into a question to the owner.
 * labelRect is the shared measure: trackRect, heightForWidth and paintEvent go through it, so the
 * drawn track and the reported height follow the same wrapping. What m_flip returns in
 * nextCheckState becomes the checked state that paintEvent draws.
 */
#include "Toggle.h"

#include "views/look/Capsule.h"
#include "views/look/Theme.h"
#include "views/text/TextLine.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

Toggle::Toggle(const QString &label, const QFont &font, const QColor &textColor, bool on, Flip flip,
               QWidget *parent)
    : PlainButton({}, parent), m_label(label, font, 0, 0), m_textColor(textColor),
      m_flip(std::move(flip))
{
    // Must come before setChecked, which does nothing on a button that is not checkable.
    setCheckable(true);
    setChecked(on);
    setText(label);
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QColor Toggle::trackColorOf(bool on)
{
    return on ? Theme::brand() : Theme::borderStrong();
}

QRectF Toggle::labelRect(int width) const
{
    const qreal room = std::max<qreal>(0, width - Gap - TrackWidth);
    qreal widest = 0;
    for (const QString &line : m_label.lines(room)) {
        widest = std::max(widest, TextLine(line, m_label.font()).width());
    }
    // The box hugs the widest wrapped line, so the track follows the text: at width 120 the room
    // is 86, and a widest line of 61.2 gives a box of 62 and a track starting at 70.
    return QRectF(0, 0, std::min(std::ceil(widest), room), m_label.height(room));
}

QRectF Toggle::trackRect() const
{
    return QRectF(labelRect(width()).right() + Gap, (height() - TrackHeight) / 2, TrackWidth,
                  TrackHeight);
}

QSize Toggle::sizeHint() const
{
    // The label is rounded up before the rest is added, as in labelRect, so its room is never a
    // fraction too narrow for one line.
    const qreal width = std::ceil(TextLine(text(), m_label.font()).width()) + Gap + TrackWidth;
    const qreal height = std::max(m_label.lineHeight(), TrackHeight);
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

QSize Toggle::minimumSizeHint() const
{
    // The longest word on a line of its own.
    qreal widest = 0;
    for (const QString &word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        widest = std::max(widest, TextLine(word, m_label.font()).width());
    }
    const int width = int(std::ceil(std::ceil(widest) + Gap + TrackWidth));
    return QSize(width, heightForWidth(width));
}

int Toggle::heightForWidth(int width) const
{
    return int(std::ceil(std::max(labelRect(width).height(), TrackHeight)));
}

void Toggle::nextCheckState()
{
    // The checked state stays as it was while m_flip runs; an answer equal to it changes nothing.
    // Without m_flip the switch simply toggles.
    const bool wanted = !isChecked();
    setChecked(m_flip ? m_flip(wanted) : wanted);
}

void Toggle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF track = trackRect();
    // At the font's exact size, wrapped where labelRect wraps it.
    const QRectF label = labelRect(width());
    m_label.draw(&painter, QPointF(0, (height() - label.height()) / 2),
                 std::max<qreal>(0, width() - Gap - TrackWidth), m_textColor);

    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColorOf(isOn()));
    painter.drawRoundedRect(track, radius, radius);

    const qreal knob = TrackHeight - 2 * KnobInset;
    // The knob is 15 - 3 = 12 across, so its left edge stands 1.5 from the track's left when off
    // and 12.5 when on.
    const qreal knobLeft = isOn() ? track.right() - KnobInset - knob : track.left() + KnobInset;
    painter.setBrush(Theme::text());
    painter.drawEllipse(QRectF(knobLeft, track.top() + KnobInset, knob, knob));

    // The ring stands one point clear of the track.
    drawFocusRing(&painter,
                  track.adjusted(-1 - FocusRingWidth, -1 - FocusRingWidth, 1 + FocusRingWidth,
                                 1 + FocusRingWidth),
                  Qt::transparent, Capsule::shape);
}
