/*
 * Lays a thin outline over its parent by watching the parent's events: a resize is copied to its
 * own geometry, and a new child or a show puts it back on top.
 */
#include "CardOutline.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

// The parent must not be null. Its size is copied here because the filter sees only later resizes.
CardOutline::CardOutline(QWidget *parent, qreal radius) : QWidget(parent), m_radius(radius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(parent->rect());
    parent->installEventFilter(this);
    raise();
}

bool CardOutline::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        } else if (event->type() == QEvent::ChildAdded || event->type() == QEvent::Show) {
            // Children added later come above it: it goes back on top.
            raise();
        }
    }
    // The base filter returns false, so the parent still handles its own events.
    return QWidget::eventFilter(watched, event);
}

void CardOutline::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor white(Qt::white);
    white.setAlphaF(0.10f);
    painter.setPen(QPen(white, Width));
    painter.setBrush(Qt::NoBrush);
    // Half the line's width, 0.5, keeps the stroke from being cut at the edge.
    const qreal inset = Width / 2;
    const QRectF edge = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    if (m_radius > 0) {
        QPainterPath path;
        path.addRoundedRect(edge, m_radius, m_radius);
        painter.drawPath(path);
    } else {
        painter.drawRect(edge);
    }
}
