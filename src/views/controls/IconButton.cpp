/*
 * Paints a round symbol button whose colours follow two flags: active, set by its owner, and
 * hovered, kept by PlainButton, which repaints on entering and leaving. Each setter ignores an
 * equal value, so callers may repeat a state without causing a repaint.
 */
#include "IconButton.h"

#include "views/look/Theme.h"

#include <QPainter>
#include <cmath>

QColor IconButton::fillOf(bool active, bool hovered)
{
    // Active wins over hovered, so an active button looks the same under the pointer.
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
    // Set directly, as m_help already equals help here and setHelp() would take it for no change.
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
    drawRoundFace(&painter, Side, fillOf(m_active, isHovered()), m_symbol, SymbolSide,
                  symbolColorOf(m_active));
}
