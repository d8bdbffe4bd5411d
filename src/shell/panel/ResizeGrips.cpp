/*
 * Lays eight invisible child widgets over a window's edges and corners and turns a left drag on
 * one into a resize. A press is first offered to the window system; if the window bypasses the
 * window manager or the offer is refused, the grip notes the pointer and the frame and sets the
 * geometry itself on each move. An event filter on the window puts the grips back at the edges,
 * and on top, when the window changes size, is shown or gains a child.
 */
#include "ResizeGrips.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace {

// Corners are compared first: the last test looks at the left and right bits alone and would give
// a corner the horizontal cursor.
Qt::CursorShape cursorFor(Qt::Edges edges)
{
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge)) {
        return Qt::SizeFDiagCursor;
    }
    if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge)) {
        return Qt::SizeBDiagCursor;
    }
    return edges & (Qt::LeftEdge | Qt::RightEdge) ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

class Grip : public QWidget
{
public:
    Grip(QWidget *window, Qt::Edges edges) : QWidget(window), m_window(window), m_edges(edges)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(cursorFor(edges));
    }

    Qt::Edges edges() const { return m_edges; }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        QWindow *handle = m_window->windowHandle();
        // An ignored press goes on to the parent window, which may use it for something else, such
        // as OverlayPanel's own drag.
        if (event->button() != Qt::LeftButton || handle == nullptr || !resizable()) {
            event->ignore();
            return;
        }
        event->accept();
        // When the window system takes over, m_resizing stays false and the grip ignores the moves
        // that follow.
        if (!m_window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint) &&
            handle->startSystemResize(m_edges)) {
            return;
        }
        // No window manager handles it: the grip resizes it.
        m_pressedAt = event->globalPosition().toPoint();
        m_startFrame = m_window->geometry();
        m_resizing = true;
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_resizing) {
            return;
        }
        // Measured from the press in global coordinates, because the grip moves along with the
        // edge. Starting from the first frame each time also keeps a drag past a limit from adding
        // up.
        const QPoint by = event->globalPosition().toPoint() - m_pressedAt;
        QRect frame = m_startFrame;
        const QSize least = m_window->minimumSize();
        const QSize most = m_window->maximumSize();
        const auto clamp = [](int value, int low, int high) {
            return std::max(low, std::min(value, high));
        };
        // The right edge stays put; right() is one short of it, hence the + 1. From x 100 and
        // width 340, a drag of 50 to the right gives 440 - 290 = 150; a drag of 100 stops at a
        // minimum width of 260, so x is 180.
        if (m_edges & Qt::LeftEdge) {
            frame.setLeft(m_startFrame.right() + 1 -
                          clamp(m_startFrame.width() - by.x(), least.width(), most.width()));
        }
        if (m_edges & Qt::RightEdge) {
            frame.setWidth(clamp(m_startFrame.width() + by.x(), least.width(), most.width()));
        }
        if (m_edges & Qt::TopEdge) {
            frame.setTop(m_startFrame.bottom() + 1 -
                         clamp(m_startFrame.height() - by.y(), least.height(), most.height()));
        }
        if (m_edges & Qt::BottomEdge) {
            frame.setHeight(clamp(m_startFrame.height() + by.y(), least.height(), most.height()));
        }
        m_window->setGeometry(frame);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            m_resizing = false;
        }
    }

private:
    // A window of fixed height (the folded panel) takes no resize from above or below alone.
    bool resizable() const
    {
        // Corner grips still work at a fixed height: equal limits hold the height in
        // mouseMoveEvent() while the width changes.
        const bool fixedHeight = m_window->minimumHeight() == m_window->maximumHeight();
        return !(fixedHeight && !(m_edges & (Qt::LeftEdge | Qt::RightEdge)));
    }

    QWidget *m_window;
    Qt::Edges m_edges;
    bool m_resizing = false;
    QPoint m_pressedAt;
    QRect m_startFrame;
};

} // namespace

ResizeGrips::ResizeGrips(QWidget *window) : QObject(window), m_window(window)
{
    for (const Qt::Edges edges :
         {Qt::Edges(Qt::TopEdge), Qt::Edges(Qt::BottomEdge), Qt::Edges(Qt::LeftEdge),
          Qt::Edges(Qt::RightEdge), Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge,
          Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge}) {
        m_grips.append(new Grip(window, edges));
    }
    // Installed once the grips exist, so that adding them does not call place() each time.
    window->installEventFilter(this);
    place();
}

bool ResizeGrips::eventFilter(QObject *watched, QEvent *event)
{
    // A new child is stacked above its siblings and would cover the grips until they are raised
    // again.
    if (watched == m_window &&
        (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded ||
         event->type() == QEvent::Show)) {
        place();
    }
    return QObject::eventFilter(watched, event);
}

void ResizeGrips::place()
{
    const QRect all = m_window->rect();
    for (QWidget *widget : std::as_const(m_grips)) {
        const Qt::Edges edges = static_cast<Grip *>(widget)->edges();
        const bool corner =
            (edges & (Qt::TopEdge | Qt::BottomEdge)) && (edges & (Qt::LeftEdge | Qt::RightEdge));
        // In a window of 340 by 360 the bottom grip lies at (12, 356) and is 316 by 4, leaving
        // room for the corners; the bottom right corner lies at (328, 348) and is 12 by 12.
        const int across = corner ? CornerSide : EdgeWidth;
        int x = edges & Qt::RightEdge ? all.width() - across : 0;
        int y = edges & Qt::BottomEdge ? all.height() - across : 0;
        int w = edges & (Qt::LeftEdge | Qt::RightEdge) ? across : all.width();
        int h = edges & (Qt::TopEdge | Qt::BottomEdge) ? across : all.height();
        if (!corner && (edges & (Qt::TopEdge | Qt::BottomEdge))) {
            x = CornerSide;
            w = all.width() - 2 * CornerSide;
        }
        if (!corner && (edges & (Qt::LeftEdge | Qt::RightEdge))) {
            y = CornerSide;
            h = all.height() - 2 * CornerSide;
        }
        widget->setGeometry(x, y, w, h);
        widget->raise();
    }
}
