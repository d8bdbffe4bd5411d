/*
 * Shows a block of wrapped, centred text and tells the layout how much room it needs. Sizes and
 * painting both come from m_block, so they work from the same text and font.
 */
#include "TextLabel.h"

#include "AccessibleRoles.h"
#include "TextLine.h"

#include <QPainter>
#include <QtMath>

TextLabel::TextLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : QWidget(parent), m_block(text, font, 0, 0), m_color(color)
{
    AccessibleRoles::set("TextLabel", QAccessible::StaticText);
    setFont(font);
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int TextLabel::heightForWidth(int width) const
{
    return qCeil(m_block.height(width));
}

QSize TextLabel::sizeHint() const
{
    // As wide as the text on one line; the layout narrows it and the lines wrap.
    qreal width = 0;
    // A line separator forces a break, so the widest piece decides: pieces 80 and 120.4 wide give
    // 121.
    for (const QString &line : text().split(QChar::LineSeparator)) {
        width = std::max(width, TextLine(line, m_block.font()).width());
    }
    const int side = qCeil(width);
    return QSize(side, heightForWidth(side));
}

QSize TextLabel::minimumSizeHint() const
{
    // Zero width lets a layout narrow the label freely; the height stays at one line or more.
    return QSize(0, qCeil(m_block.lineHeight()));
}

void TextLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_block.draw(&painter, QPointF(0, 0), width(), m_color, Qt::AlignHCenter);
}
