#pragma once

#include <QObject>

class QWidget;

//! Thin invisible grips along the edges and at the corners of a frameless window: pressing the
//! left button on one resizes the window from that edge or corner until the button is released,
//! within the window's minimum and maximum sizes. The window manager does it for a window it
//! manages; a window it does not manage (override-redirect) is resized by the grips
//! themselves. They stay above the window's other children, at its edges, whatever its size.
class ResizeGrips : public QObject
{
    Q_OBJECT

public:
    //! How far into the window an edge grip reaches, and a corner grip's side, in points.
    static constexpr int EdgeWidth = 4;
    static constexpr int CornerSide = 12;

    explicit ResizeGrips(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QWidget *m_window;
    QList<QWidget *> m_grips;
};
