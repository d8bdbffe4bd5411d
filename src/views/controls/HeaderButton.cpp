/*
 * Paints a symbol on a fixed 18-point circle through PlainButton's drawRoundFace(), which adds the
 * keyboard focus ring; PlainButton also handles presses and keys, and a change of symbol only asks
 * for a repaint.
 */
#include "HeaderButton.h"

#include "views/look/Theme.h"

#include <QPainter>
#include <cmath>

HeaderButton::HeaderButton(const QString &symbol, const QString &help, std::function<void()> action,
                           QWidget *parent)
    : PlainButton(std::move(action), parent), m_symbol(symbol)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // m_help is not in the initializer list: setHelp() stores it and fills the tooltip and
    // accessible name.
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
    drawRoundFace(&painter, Side, Theme::secondary(), m_symbol, SymbolSide, Theme::dim());
}
