#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

//! A group of controls that is one stop of the Tab key, moved through with the arrow keys (Up and
//! Down, or Left and Right), Home and End: the feeds' chips, the list's stories. Only one member
//! takes Tab at a time: the one last focused while the focus stays in the group, the home member
//! (the chosen feed, the top story) once it leaves.
class RovingFocus : public QObject
{
    Q_OBJECT

public:
    RovingFocus(Qt::Orientation orientation, QObject *parent = nullptr);

    //! The members in the order they are drawn. A member that stays keeps the stop.
    void setMembers(const QList<QWidget *> &members);
    const QList<QPointer<QWidget>> &members() const { return m_members; }
    //! The member Tab reaches when the focus comes from outside the group.
    void setHome(QWidget *home);
    QWidget *home() const { return m_home; }
    //! The member Tab reaches now.
    QWidget *stop() const { return m_stop; }
    //! Tab reaches the home member again (a popup that opens anew).
    void goHome();
    //! Moves the focus from member by step members (negative: back), as the arrow keys do;
    //! returns the member that has it, or null when there is none that way.
    QWidget *move(QWidget *member, int step);
    //! Called with the member an arrow key moved the focus to (to scroll it into view).
    void onMoved(std::function<void(QWidget *)> moved) { m_moved = std::move(moved); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setStop(QWidget *stop);
    qsizetype indexOf(const QObject *member) const;

    Qt::Orientation m_orientation;
    QList<QPointer<QWidget>> m_members;
    QPointer<QWidget> m_home;
    QPointer<QWidget> m_stop;
    std::function<void(QWidget *)> m_moved;
};
