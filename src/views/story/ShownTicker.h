#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>

class Clock;
class QWidget;

//! A view's clock that runs only while the view shows: every `every` it calls back with the
//! clock's time, and once at each show, so that a view coming back on screen is current at
//! once. While the view is hidden (its window closed, say) it sleeps no more: a hidden popup
//! wakes the process for nothing. The wait under way when the view hides is the last one.
class ShownTicker : public QObject
{
    Q_OBJECT

public:
    using Tick = std::function<void(const QDateTime &now)>;

    //! Watches widget (and belongs to it); starts at once if the widget already shows.
    ShownTicker(QWidget *widget, Clock *clock, std::chrono::milliseconds every, Tick tick);

    //! Whether a wait is under way.
    bool running() const { return m_running; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QCoro::Task<> loop(QPointer<ShownTicker> self, Clock *clock,
                              std::chrono::milliseconds every);
    void start();

    QWidget *m_widget;
    Clock *m_clock;
    std::chrono::milliseconds m_every;
    Tick m_tick;
    bool m_running = false;
};
