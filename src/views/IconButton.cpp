/*
 * Draws a round button whose fill and symbol colours depend on whether it is active and, for the
 * fill, on hovering. The setters ignore a value that is already set; otherwise they store it and
 * refresh what depends on it, and the colours are worked out anew at each paint.
 */
#include "IconButton.h"

#include "Symbols.h"
#include "Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

QColor IconButton::fillOf(bool active, bool hovered)
{
    // Active wins over hovered, so an active button does not change its fill under the pointer.
    if (active) {
        return Theme::brand();
    }
    return hovered ? Theme::elevated() : Theme::secondary();
}

QColor IconButton::symbolColorOf(bool active)
{
    return active ? Theme::onBrand() : Theme::muted();
}

IconButton::IconButton(const QString &symbol, bool active, const QString &help,
                       std::function<void()> action, QWidget *parent)
    : PlainButton(std::move(action), parent), m_symbol(symbol), m_active(active), m_help(help)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Set directly, not through setHelp(): m_help already holds this text, so setHelp() would see
    // no change and return.
    setToolTip(help);
    setAccessibleName(help);
}

void IconButton::setSymbol(const QString &symbol)
{
    if (symbol != m_symbol) {
        m_symbol = symbol;
        update();
    }
}

void IconButton::setActive(bool active)
{
    if (active != m_active) {
        m_active = active;
        update();
    }
}

void IconButton::setHelp(const QString &help)
{
    if (help != m_help) {
        m_help = help;
        setToolTip(help);
        setAccessibleName(help);
    }
}

QSize IconButton::sizeHint() const
{
    const int side = int(std::ceil(Side));
    return QSize(side, side);
}

void IconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(QRectF(rect()).center() - QPointF(Side / 2, Side / 2), QSizeF(Side, Side));

    painter.setPen(Qt::NoPen);
    painter.setBrush(fillOf(m_active, isHovered()));
    painter.drawEllipse(frame);

    // The symbol's box shares the circle's centre, so the two stay aligned whatever the widget's
    // size.
    const QRectF symbolBox(frame.center() - QPointF(SymbolSide / 2, SymbolSide / 2),
                           QSizeF(SymbolSide, SymbolSide));
    Symbols::draw(&painter, m_symbol, symbolBox, symbolColorOf(m_active));

    drawFocusRing(&painter, frame, [](const QRectF &box) {
        QPainterPath circle;
        circle.addEllipse(box);
        return circle;
    });
}
