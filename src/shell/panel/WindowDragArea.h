#pragma once

#include <QWidget>

//! The area behind the floating feed's header: pressing the left button on it hands the drag to
//! the window manager, and the panel follows the pointer until the button is released.
class WindowDragArea : public QWidget
{
    Q_OBJECT

public:
    explicit WindowDragArea(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
