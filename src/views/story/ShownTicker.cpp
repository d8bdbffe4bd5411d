#include "ShownTicker.h"

#include "service/Clock.h"

#include <QEvent>
#include <QWidget>

ShownTicker::ShownTicker(QWidget *widget, Clock *clock, std::chrono::milliseconds every, Tick tick)
    : QObject(widget), m_widget(widget), m_clock(clock), m_every(every), m_tick(std::move(tick))
{
    widget->installEventFilter(this);
    if (widget->isVisible()) {
        start();
    }
}

bool ShownTicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && event->type() == QEvent::Show) {
        m_tick(m_clock->now());
        start();
    }
    return QObject::eventFilter(watched, event);
}

void ShownTicker::start()
{
    // One loop at a time: a view shown again before its last wait ended keeps that wait.
    if (!m_running) {
        m_running = true;
        loop(this, m_clock, m_every);
    }
}

QCoro::Task<> ShownTicker::loop(QPointer<ShownTicker> self, Clock *clock,
                                std::chrono::milliseconds every)
{
    // Holds the ticker weakly: the loop ends at the first wake after its view is gone.
    while (self && self->m_widget->isVisible()) {
        co_await clock->sleep(every);
        if (!self || !self->m_widget->isVisible()) {
            break;
        }
        self->m_tick(clock->now());
    }
    if (self) {
        self->m_running = false;
    }
}
