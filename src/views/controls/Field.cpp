#include "Field.h"

#include "views/look/Fonts.h"
#include "views/look/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The line edit keeps a margin of its own inside the text margins (two pixels on each side);
// the text margins make up the rest of the padding.
constexpr int LineEditOwnMargin = 2;

} // namespace

QColor Field::outlineOf(bool focused)
{
    return focused ? Theme::withOpacity(Theme::brand(), FocusOutlineOpacity)
                   : Theme::borderStrong();
}

Field::Field(const QString &placeholder, bool secure, std::function<void()> onSubmit,
             QWidget *parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setFont(Fonts::sans(FontSize, QFont::Normal));
    setPlaceholderText(placeholder);
    setAccessibleName(placeholder);
    // Passwords are hidden, and the line edit then also refuses to copy or drag them out.
    setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
    const int margin = int(PaddingX) - LineEditOwnMargin;
    setTextMargins(margin, 0, margin, 0);
    setFixedHeight(int(Height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_MacShowFocusRect, false);

    QPalette colors = palette();
    // The rounded surface is painted here; the line edit draws only its text over it.
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, Theme::text());
    colors.setColor(QPalette::PlaceholderText, Theme::dim());
    colors.setColor(QPalette::Highlight, Theme::withOpacity(Theme::brand(), 0.35));
    colors.setColor(QPalette::HighlightedText, Theme::text());
    setPalette(colors);

    if (onSubmit) {
        connect(this, &QLineEdit::returnPressed, this, std::move(onSubmit));
    }
}

void Field::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The surface takes the whole rectangle; the outline is stroked just inside it.
        QPainterPath filled;
        filled.addRoundedRect(QRectF(rect()), CornerRadius, CornerRadius);
        painter.fillPath(filled, Theme::surface());
        const qreal inset = OutlineWidth / 2;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                             CornerRadius - inset, CornerRadius - inset);
        painter.strokePath(shape, QPen(outline(), OutlineWidth));
    }
    QLineEdit::paintEvent(event);
}

void Field::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    update();
}

void Field::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    update();
}
