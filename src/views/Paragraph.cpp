#include "Paragraph.h"

#include "AccessibleRoles.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {

// Without a width from its layout, a paragraph asks for lines of about this many points.
constexpr qreal PreferredWidth = 320;

} // namespace

Paragraph::Paragraph(const QString &text, const QFont &font, const QColor &color,
                     qreal extraLineSpacing, QWidget *parent)
    : QWidget(parent), m_block(text, font, 0, extraLineSpacing), m_color(color)
{
    AccessibleRoles::set("Paragraph", QAccessible::StaticText);
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int Paragraph::heightForWidth(int width) const
{
    return int(std::ceil(m_block.height(width)));
}

QSize Paragraph::sizeHint() const
{
    const qreal oneLine = QFontMetricsF(m_block.font()).horizontalAdvance(m_block.text());
    const int width = int(std::ceil(std::min(oneLine, PreferredWidth)));
    return QSize(width, heightForWidth(width));
}

QSize Paragraph::minimumSizeHint() const
{
    // As narrow as the widest word allows; the layout gives the height for the width.
    const QFontMetricsF metrics(m_block.font());
    qreal widest = 0;
    for (const QString &word : m_block.text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        widest = std::max(widest, metrics.horizontalAdvance(word));
    }
    return QSize(int(std::ceil(widest)), int(std::ceil(m_block.lineHeight())));
}

void Paragraph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    m_block.draw(&painter, QPointF(0, 0), width(), m_color);
}
