#pragma once

#include <QAbstractButton>
#include <functional>

class QColor;
class QPainter;
class QPainterPath;
class QRectF;
class QString;

//! What every small button of the views shares: a hover flag set by entering and leaving, keyboard
//! focus, activation with Space, Return and Enter, an action run on each press, and a focus ring
//! drawn only when the focus came from the keyboard.
class PlainButton : public QAbstractButton
{
    Q_OBJECT

public:
    //! Thickness of the keyboard focus ring, in points.
    static constexpr qreal FocusRingWidth = 2;

    explicit PlainButton(std::function<void()> action = {}, QWidget *parent = nullptr);

    bool isHovered() const { return m_hover; }
    //! Has the focus, and it came from the keyboard (the focus ring shows).
    bool hasKeyboardFocus() const { return hasFocus() && m_keyboardFocus; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

    //! Outlines the control's shape when the button has the focus from the keyboard; nothing
    //! otherwise. shapeIn gives the outline of the shape fitted to a box; the ring lies inside
    //! box, over the colour under (the control's fill, or transparent for the feed's
    //! background), in the colour that stands out from it. Every control draws the same ring.
    void drawFocusRing(QPainter *painter, const QRectF &box, const QColor &under,
                       QPainterPath (*shapeIn)(const QRectF &)) const;
    //! The face of a round symbol button: a circle of diameter side in fill, centred in the
    //! button, the symbol in its symbolSide square at the circle's centre, and the focus ring
    //! round the circle.
    void drawRoundFace(QPainter *painter, qreal side, const QColor &fill, const QString &symbol,
                       qreal symbolSide, const QColor &symbolColor) const;

private:
    std::function<void()> m_action;
    bool m_hover = false;
    bool m_keyboardFocus = false;
};
