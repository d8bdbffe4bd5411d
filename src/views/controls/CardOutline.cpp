#include "CardOutline.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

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

QRegion CardOutline::edgeBand() const
{
    // The line along the edges (a pixel more for its soft edge) and the corners' squares, where
    // the rounded line bends inwards.
    const int reach = qCeil(Width) + 1;
    const int corner = std::max(reach, qCeil(m_radius) + 1);
    const QRect box = rect();
    QRegion band = QRegion(box) - QRegion(box.adjusted(reach, reach, -reach, -reach));
    for (const QPoint &at : {box.topLeft(), QPoint(box.right() + 1 - corner, box.top()),
                             QPoint(box.left(), box.bottom() + 1 - corner),
                             QPoint(box.right() + 1 - corner, box.bottom() + 1 - corner)}) {
        band += QRect(at, QSize(corner, corner));
    }
    return band;
}

void CardOutline::paintEvent(QPaintEvent *event)
{
    // Drawn again with whatever changes beneath it: a change away from the edges (a story's
    // time) leaves the line as it is. Stroking the whole window's outline for it would also
    // hand the long edges to the paint engine's helper threads, a wake-up of each.
    if (!event->region().intersects(edgeBand())) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor white(Qt::white);
    white.setAlphaF(0.10f);
    painter.setPen(QPen(white, Width));
    painter.setBrush(Qt::NoBrush);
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
