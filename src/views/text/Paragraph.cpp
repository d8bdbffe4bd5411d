#include "Paragraph.h"

#include "TextLine.h"

#include <cmath>

namespace {

// Without a width from its layout, a paragraph asks for lines of about this many points.
constexpr qreal PreferredWidth = 320;

} // namespace

Paragraph::Paragraph(const QString &text, const QFont &font, const QColor &color,
                     qreal extraLineSpacing, QWidget *parent)
    : WrappedText(text, font, color, extraLineSpacing, Qt::AlignLeft, parent)
{}

QSize Paragraph::sizeHint() const
{
    const int width = int(std::ceil(std::min(oneLineWidth(), PreferredWidth)));
    return QSize(width, heightForWidth(width));
}

QSize Paragraph::minimumSizeHint() const
{
    // As narrow as the widest word allows; the layout gives the height for the width.
    qreal widest = 0;
    QString words = text();
    words.replace(QChar::LineSeparator, QLatin1Char(' '));
    for (const QString &word : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        widest = std::max(widest, TextLine(word, block().font()).width());
    }
    return QSize(int(std::ceil(widest)), int(std::ceil(block().lineHeight())));
}
