/*
 * Measures and draws text one character at a time, each shaped alone. width() and draw() both step
 * by advance(), so the drawn text takes up exactly the measured width.
 */
#include "TabularText.h"

#include "TextLine.h"

#include <QRectF>
#include <algorithm>

TabularText::TabularText(const QFont &font) : m_font(font)
{
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        m_digitAdvance = std::max(m_digitAdvance, TextLine(QString(QChar(digit)), m_font).width());
    }
}

qreal TabularText::advance(QChar c) const
{
    return c.isDigit() ? m_digitAdvance : TextLine(QString(c), m_font).width();
}

qreal TabularText::width(const QString &text) const
{
    qreal width = 0;
    for (QChar c : text) {
        width += advance(c);
    }
    return width;
}

qreal TabularText::height() const
{
    return TextLine::height(m_font);
}

void TabularText::draw(QPainter *painter, const QRectF &box, const QString &text,
                       const QColor &color) const
{
    // With a box top of 10, box height 30, text height 20 and ascent 15, the baseline is 10 + 5 +
    // 15 = 30.
    const qreal baseline = box.top() + (box.height() - height()) / 2 + TextLine::ascent(m_font);
    qreal x = box.left();
    for (QChar c : text) {
        const TextLine glyph(QString(c), m_font);
        const qreal cell = advance(c);
        // A digit 6 wide in a cell of 8 starts 1 in; other characters fill their own cell, so they
        // get no shift.
        glyph.draw(painter, QPointF(x + (cell - glyph.width()) / 2, baseline), color);
        x += cell;
    }
}
