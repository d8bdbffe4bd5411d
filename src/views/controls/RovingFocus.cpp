#include "RovingFocus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

RovingFocus::RovingFocus(Qt::Orientation orientation, QObject *parent)
    : QObject(parent), m_orientation(orientation)
{}

void RovingFocus::setMembers(const QList<QWidget *> &members)
{
    QList<QPointer<QWidget>> kept;
    kept.reserve(members.size());
    for (QWidget *member : members) {
        if (indexOf(member) < 0) {
            member->installEventFilter(this);
        }
        kept.append(member);
    }
    m_members = kept;
    if (!members.contains(m_home.data())) {
        m_home = members.value(0);
    }
    setStop(members.contains(m_stop.data()) ? m_stop.data() : m_home.data());
}

void RovingFocus::setHome(QWidget *home)
{
    m_home = home;
    // With the focus outside the group, Tab comes back in at the new home. Inside it (a story
    // that arrives on top while an older one has the focus) the focused member keeps the stop
    // until the focus leaves: a second stop would keep Shift+Tab in the group.
    QWidget *focus = QApplication::focusWidget();
    const bool inside = std::any_of(m_members.cbegin(), m_members.cend(), [focus](const auto &m) {
        return m && focus && (m == focus || m->isAncestorOf(focus));
    });
    if (!inside) {
        setStop(home);
    }
}

void RovingFocus::goHome()
{
    setStop(m_home);
}

QWidget *RovingFocus::move(QWidget *member, int step)
{
    const qsizetype at = indexOf(member);
    if (at < 0 || step == 0) {
        return nullptr;
    }
    // Up to |step| members that way, passing over those not shown (a tag without room); fewer
    // where the group ends first.
    const int direction = step > 0 ? 1 : -1;
    QWidget *found = nullptr;
    int left = std::abs(step);
    for (qsizetype i = at + direction; i >= 0 && i < m_members.size() && left > 0; i += direction) {
        QWidget *next = m_members[i];
        if (next && !next->isHidden() && next->isEnabled()) {
            found = next;
            --left;
        }
    }
    if (!found) {
        return nullptr;
    }
    setStop(found);
    found->setFocus(Qt::TabFocusReason);
    if (m_moved) {
        m_moved(found);
    }
    return found;
}

bool RovingFocus::eventFilter(QObject *watched, QEvent *event)
{
    const qsizetype at = indexOf(watched);
    if (at < 0) {
        return QObject::eventFilter(watched, event);
    }
    auto *member = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() & ~Qt::KeypadModifier) {
            break;
        }
        const bool vertical = m_orientation == Qt::Vertical;
        int step = 0;
        if (key->key() == (vertical ? Qt::Key_Down : Qt::Key_Right)) {
            step = 1;
        } else if (key->key() == (vertical ? Qt::Key_Up : Qt::Key_Left)) {
            step = -1;
        } else if (key->key() == Qt::Key_Home) {
            step = -int(m_members.size());
        } else if (key->key() == Qt::Key_End) {
            step = int(m_members.size());
        } else {
            break;
        }
        move(member, step);
        // At either end the key does nothing (it would scroll the list or leave the group).
        return true;
    }
    case QEvent::FocusIn:
        setStop(member);
        break;
    case QEvent::FocusOut: {
        // Once the focus has left the group, Tab comes back in at home.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        QWidget *focus = QApplication::focusWidget();
        if (indexOf(focus) < 0 && reason != Qt::ActiveWindowFocusReason &&
            reason != Qt::PopupFocusReason) {
            setStop(m_home);
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void RovingFocus::setStop(QWidget *stop)
{
    m_stop = stop;
    for (const QPointer<QWidget> &member : std::as_const(m_members)) {
        if (member) {
            // The others still take a click (and keep their place in the Tab chain), not Tab.
            member->setFocusPolicy(member == stop ? Qt::StrongFocus : Qt::ClickFocus);
        }
    }
}

qsizetype RovingFocus::indexOf(const QObject *member) const
{
    if (!member) {
        return -1;
    }
    for (qsizetype i = 0; i < m_members.size(); ++i) {
        if (m_members[i] == member) {
            return i;
        }
    }
    return -1;
}
