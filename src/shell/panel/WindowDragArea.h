#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

class QMouseEvent;

//! Moves a window with the pointer from a press of the left button to its release, once the
//! pointer has travelled the toolkit's drag distance (a click moves nothing): the window manager
//! does it for a window it manages; a window it does not manage (override-redirect) follows the
//! pointer by itself.
class PointerDrag
{
public:
    //! Starts a drag of window for a press; false when the press starts none.
    bool press(QWidget *window, QMouseEvent *event);
    //! Moves the window along with a drag under way; false when none is.
    bool move(QMouseEvent *event);
    //! Ends a drag under way; false when none was.
    bool release(QMouseEvent *event);

private:
    QPointer<QWidget> m_window;
    QPoint m_pressedAt;
    QPoint m_grip; //!< where the pointer holds the window, from its top-left corner
    bool m_moving = false;
};

//! The area behind the floating feed's header: pressing the left button on it drags the panel
//! until the button is released.
class WindowDragArea : public QWidget
{
    Q_OBJECT

public:
    explicit WindowDragArea(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    PointerDrag m_drag;
};
