#include "DrawnOrder.h"

#include <QLayout>
#include <QWidget>

namespace {

void collectLaidOut(const QLayout *layout, QList<QWidget *> &out)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *widget = item->widget()) {
            out.append(widget);
        } else if (const QLayout *inner = item->layout()) {
            collectLaidOut(inner, out);
        }
    }
}

// The child widgets of parent in drawn order, each raised in turn so that the toolkit's own list
// of children (which assistive technology reads) follows it too.
QList<QWidget *> orderedChildren(QWidget *parent)
{
    QList<QWidget *> laidOut;
    if (const QLayout *layout = parent->layout()) {
        collectLaidOut(layout, laidOut);
    }
    QList<QWidget *> ordered;
    for (QWidget *widget : std::as_const(laidOut)) {
        if (widget->parentWidget() == parent && !widget->isWindow()) {
            ordered.append(widget);
        }
    }
    // Those placed by hand keep their side of the laid-out ones: an overlay drawn over them (a
    // fade, an outline, a grip) stays on top, a backdrop put under them (a drag area) stays
    // beneath, where it takes only the presses no control takes.
    QList<QWidget *> beneath;
    QList<QWidget *> above;
    bool laidOutSeen = false;
    for (QObject *child : parent->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget->isWindow()) {
            continue;
        }
        if (ordered.contains(widget)) {
            laidOutSeen = true;
        } else {
            (laidOutSeen || ordered.isEmpty() ? above : beneath).append(widget);
        }
    }
    // Raising moves a child to the end of its parent's list, which is also the order the
    // toolkit draws and hands presses to them in.
    bool inOrder = true;
    const QObjectList &children = parent->children();
    QList<QWidget *> wanted = beneath + ordered + above;
    qsizetype next = 0;
    for (QObject *child : children) {
        if (child->isWidgetType() && !static_cast<QWidget *>(child)->isWindow()) {
            if (next >= wanted.size() || wanted[next] != child) {
                inOrder = false;
                break;
            }
            ++next;
        }
    }
    if (!inOrder) {
        for (QWidget *widget : std::as_const(wanted)) {
            widget->raise();
        }
    }
    return wanted;
}

void collect(QWidget *parent, QList<QWidget *> &out)
{
    for (QWidget *child : orderedChildren(parent)) {
        out.append(child);
        collect(child, out);
    }
}

} // namespace

void DrawnOrder::apply(QWidget *root)
{
    QList<QWidget *> drawn;
    collect(root, drawn);
    // The toolkit chains only widgets that take the focus in some way.
    QWidget *previous = nullptr;
    for (QWidget *widget : std::as_const(drawn)) {
        if (widget->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        if (previous) {
            QWidget::setTabOrder(previous, widget);
        }
        previous = widget;
    }
}
