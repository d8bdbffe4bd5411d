#include "WindowDragArea.h"

#include "shell/x11/X11Connection.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

bool PointerDrag::press(QWidget *window, QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || window->windowHandle() == nullptr) {
        return false;
    }
    m_window = window;
    m_pressedAt = event->globalPosition().toPoint();
    m_grip = m_pressedAt - window->pos();
    m_moving = false;
    return true;
}

bool PointerDrag::move(QMouseEvent *event)
{
    if (!m_window || !event->buttons().testFlag(Qt::LeftButton)) {
        return false;
    }
    const QPoint at = event->globalPosition().toPoint();
    if (!m_moving) {
        // A click is no drag: the move starts once the pointer has travelled, so that a press
        // and release in place (or a window manager that hears of the move only after the
        // release, and then follows the pointer with no button held) never moves the panel.
        if ((at - m_pressedAt).manhattanLength() < QApplication::startDragDistance()) {
            return true;
        }
        m_moving = true;
        if (!m_window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint)) {
            // The window manager moves it from here on, by the way the pointer travels from
            // where it was pressed (the toolkit's own system move would count from here).
            QWindow *handle = m_window->windowHandle();
            bool started = false;
            const X11Connection x11 = X11Connection::application();
            if (!x11) {
                started = handle && handle->startSystemMove();
            } else if (handle && !x11.windowManagerName().isEmpty()) {
                x11.startMove(static_cast<xcb_window_t>(handle->winId()),
                              (QPointF(m_pressedAt) * handle->devicePixelRatio()).toPoint());
                started = true;
            }
            // With no window manager on the X display, nobody else moves it: it follows the
            // pointer by itself, as a window none manages does.
            if (started) {
                m_window.clear();
                return true;
            }
        }
    }
    m_window->move(at - m_grip);
    return true;
}

bool PointerDrag::release(QMouseEvent *event)
{
    if (!m_window || event->button() != Qt::LeftButton) {
        return false;
    }
    m_window.clear();
    m_moving = false;
    return true;
}

WindowDragArea::WindowDragArea(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void WindowDragArea::mousePressEvent(QMouseEvent *event)
{
    if (m_drag.press(window(), event)) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void WindowDragArea::mouseMoveEvent(QMouseEvent *event)
{
    if (m_drag.move(event)) {
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_drag.release(event)) {
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
