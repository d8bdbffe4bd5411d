/*
 * Drags a window with the pointer: the widget offers its press, move and release to a PointerDrag
 * first and passes whatever that declines on to QWidget.
 */
#include "WindowDragArea.h"

#include <QMouseEvent>
#include <QWindow>

bool PointerDrag::press(QWidget *window, QMouseEvent *event)
{
    QWindow *handle = window->windowHandle();
    if (event->button() != Qt::LeftButton || handle == nullptr) {
        return false;
    }
    // On this path m_window is not set, so the later moves and the release are declined.
    if (!window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint)) {
        return handle->startSystemMove();
    }
    m_window = window;
    // Pressed at (110, 55) on a window at (100, 50), the grip is (10, 5); a pointer at (200, 80)
    // then puts the window at (190, 75).
    m_grip = event->globalPosition().toPoint() - window->pos();
    return true;
}

bool PointerDrag::move(QMouseEvent *event)
{
    // m_window turns null by itself if the window is destroyed during the drag.
    if (!m_window || !event->buttons().testFlag(Qt::LeftButton)) {
        return false;
    }
    m_window->move(event->globalPosition().toPoint() - m_grip);
    return true;
}

bool PointerDrag::release(QMouseEvent *event)
{
    if (!m_window || event->button() != Qt::LeftButton) {
        return false;
    }
    m_window.clear();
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
