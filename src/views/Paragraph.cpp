#include "Paragraph.h"

#include "AccessibleRoles.h"
#include "TextLine.h"

#include <QPainter>
#include <cmath>

namespace {

// Without a width from its layout, a paragraph asks for lines of about this many points.
constexpr qreal PreferredWidth = 320;

} // namespace

Paragraph::Paragraph(const QString &text, const QFont &font, const QColor &color,
                     qreal extraLineSpacing, QWidget *parent)
    : QWidget(parent), m_block(text, font, 0, extraLineSpacing), m_color(color),
      m_extraLineSpacing(extraLineSpacing)
{
    AccessibleRoles::set("Paragraph", QAccessible::StaticText);
    setFont(font);
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void Paragraph::setText(const QString &text)
{
    if (text == m_block.text()) {
        return;
    }
    m_block = TextBlock(text, m_block.font(), 0, m_extraLineSpacing);
    setAccessibleName(text);
    updateGeometry();
    update();
}

int Paragraph::heightForWidth(int width) const
{
    return int(std::ceil(m_block.height(width)));
}

QSize Paragraph::sizeHint() const
{
    // The longest line as the text breaks it, set on one line each.
    qreal oneLine = 0;
    for (const QString &line : m_block.text().split(QChar::LineSeparator)) {
        oneLine = std::max(oneLine, TextLine(line, m_block.font()).width());
    }
    const int width = int(std::ceil(std::min(oneLine, PreferredWidth)));
    return QSize(width, heightForWidth(width));
}

QSize Paragraph::minimumSizeHint() const
{
    // As narrow as the widest word allows; the layout gives the height for the width.
    qreal widest = 0;
    QString words = m_block.text();
    words.replace(QChar::LineSeparator, QLatin1Char(' '));
    for (const QString &word : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        widest = std::max(widest, TextLine(word, m_block.font()).width());
    }
    return QSize(int(std::ceil(widest)), int(std::ceil(m_block.lineHeight())));
}

void Paragraph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    m_block.draw(&painter, QPointF(0, 0), width(), m_color);
}
