/*
 * Paints a TextBlock as a widget whose height follows its width. The layout asks heightForWidth(),
 * paintEvent() draws the same block at the current width, and replaceText() swaps the whole block,
 * so measuring and drawing go by the same lines.
 */
#include "WrappedText.h"

#include "TextLine.h"
#include "views/look/AccessibleRoles.h"

#include <QPainter>
#include <cmath>

WrappedText::WrappedText(const QString &text, const QFont &font, const QColor &color,
                         qreal extraLineSpacing, Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent), m_block(text, font, 0, extraLineSpacing), m_color(color),
      m_extraLineSpacing(extraLineSpacing), m_alignment(alignment)
{
    AccessibleRoles::set("WrappedText", QAccessible::StaticText);
    setFont(font);
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappedText::replaceText(const QString &text)
{
    if (text == m_block.text()) {
        return;
    }
    // TextBlock has no setters, so a new one is built. The spacing comes from m_extraLineSpacing
    // because the block does not expose its own.
    m_block = TextBlock(text, m_block.font(), 0, m_extraLineSpacing);
    setAccessibleName(text);
    updateGeometry();
    update();
}

int WrappedText::heightForWidth(int width) const
{
    // Rounded up to whole pixels: 40.2 gives 41, where 40 would clip the last line.
    return int(std::ceil(m_block.height(width)));
}

qreal WrappedText::oneLineWidth() const
{
    qreal widest = 0;
    for (const QString &line : m_block.text().split(QChar::LineSeparator)) {
        widest = std::max(widest, TextLine(line, m_block.font()).width());
    }
    return widest;
}

void WrappedText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    m_block.draw(&painter, QPointF(0, 0), width(), m_color, m_alignment);
}
