/*
 * Turns mouse and keyboard input into clicked(), which runs the stored action, and tracks hover
 * and the way the focus arrived. Subclasses paint themselves from these flags: changes to them
 * request a repaint, and drawFocusRing() reads the focus state at that time. drawRoundFace()
 * builds on it for the circular buttons.
 */
#include "PlainButton.h"

#include "views/look/Symbols.h"
#include "views/look/Theme.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

PlainButton::PlainButton(std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_action(std::move(action))
{
    setFocusPolicy(Qt::StrongFocus);
    // The action is looked up at each click, so setAction() takes effect without a new connection,
    // and an empty one does nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) {
            m_action();
        }
    });
}

void PlainButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    if (!m_hover) {
        m_hover = true;
        update();
    }
}

void PlainButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    if (m_hover) {
        m_hover = false;
        update();
    }
}

void PlainButton::keyPressEvent(QKeyEvent *event)
{
    const bool activates = event->key() == Qt::Key_Space || event->key() == Qt::Key_Select ||
                           event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // With Control, Alt or Meta held they press nothing: the combination (Control-Alt-Space,
    // which closes the feed again) goes on to the window.
    if (activates &&
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        // Ignoring the event passes it on to the parent widget.
        event->ignore();
        return;
    }
    // Space is the toolkit's own; Return and Enter activate as well, as they do elsewhere on
    // the desktop for a focused button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        event->accept();
        // Acts on the press itself; repeats from a held key skip this branch, so holding Return
        // does not click again and again.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PlainButton::focusInEvent(QFocusEvent *event)
{
    // Any other reason, such as a click, clears the flag. RovingFocus passes the Tab reason when
    // arrow keys move the focus, so the ring shows then too.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason ||
                      event->reason() == Qt::BacktabFocusReason ||
                      event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
    update();
}

void PlainButton::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

void PlainButton::drawFocusRing(QPainter *painter, const QRectF &box, const QColor &under,
                                QPainterPath (*shapeIn)(const QRectF &)) const
{
    if (!hasKeyboardFocus()) {
        return;
    }
    // The pen is centred on the outline: half its width in, the whole ring inside the box.
    const qreal inset = FocusRingWidth / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(Theme::focusRing(under), FocusRingWidth));
    // With a 2-point pen the path lies 1 point inside box, so the stroke covers the outermost 2
    // points and is not cut off at the widget's edge.
    painter->drawPath(shapeIn(box.adjusted(inset, inset, -inset, -inset)));
    painter->restore();
}

void PlainButton::drawRoundFace(QPainter *painter, qreal side, const QColor &fill,
                                const QString &symbol, qreal symbolSide,
                                const QColor &symbolColor) const
{
    // Centred, so the circle keeps its diameter if the button is larger than side.
    const QRectF frame(QRectF(rect()).center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawEllipse(frame);

    const QRectF symbolBox(frame.center() - QPointF(symbolSide / 2, symbolSide / 2),
                           QSizeF(symbolSide, symbolSide));
    Symbols::draw(painter, symbol, symbolBox, symbolColor);

    // Drawn last, over the fill. The lambda must capture nothing, as shapeIn is a plain function
    // pointer.
    drawFocusRing(painter, frame, fill, [](const QRectF &box) {
        QPainterPath circle;
        circle.addEllipse(box);
        return circle;
    });
}
