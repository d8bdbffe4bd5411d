#include "TextLabel.h"

#include <cmath>

TextLabel::TextLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : WrappedText(text, font, color, 0, Qt::AlignHCenter, parent)
{}

QSize TextLabel::sizeHint() const
{
    // As wide as the text on one line; the layout narrows it and the lines wrap.
    const int side = int(std::ceil(oneLineWidth()));
    return QSize(side, heightForWidth(side));
}

QSize TextLabel::minimumSizeHint() const
{
    return QSize(0, int(std::ceil(block().lineHeight())));
}
