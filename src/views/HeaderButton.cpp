/*
 * Draws a round button with a symbol on a fill that does not change with hovering, and uses one
 * help text as both tooltip and accessible name. paintEvent() layers the circle, the symbol and
 * the focus ring in that order.
 */
#include "HeaderButton.h"

#include "Symbols.h"
#include "Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

HeaderButton::HeaderButton(const QString &symbol, const QString &help, std::function<void()> action,
                           QWidget *parent)
    : PlainButton(std::move(action), parent), m_symbol(symbol)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setHelp(help);
}

void HeaderButton::setSymbol(const QString &symbol)
{
    if (symbol != m_symbol) {
        m_symbol = symbol;
        update();
    }
}

void HeaderButton::setHelp(const QString &help)
{
    if (help != m_help || toolTip().isEmpty()) {
        m_help = help;
        setToolTip(help);
        setAccessibleName(help);
    }
}

QSize HeaderButton::sizeHint() const
{
    const int side = int(std::ceil(Side));
    return QSize(side, side);
}

void HeaderButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred because the widget's side is rounded up: a Side of 22.5 would give a widget of 23,
    // with 0.25 left free on each edge.
    const QRectF frame(QRectF(rect()).center() - QPointF(Side / 2, Side / 2), QSizeF(Side, Side));

    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::secondary());
    painter.drawEllipse(frame);

    const QRectF symbolBox(frame.center() - QPointF(SymbolSide / 2, SymbolSide / 2),
                           QSizeF(SymbolSide, SymbolSide));
    Symbols::draw(&painter, m_symbol, symbolBox, Theme::dim());

    // The shape goes in as a function, so the circle is built for whatever box drawFocusRing()
    // passes.
    drawFocusRing(&painter, frame, [](const QRectF &box) {
        QPainterPath circle;
        circle.addEllipse(box);
        return circle;
    });
}
