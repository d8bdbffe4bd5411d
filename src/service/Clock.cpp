#include "Clock.h"

#include <QTimeZone>
#include <QTimer>

#include <algorithm>

//! Suspends a sleeper until its timer fires or its clock is destroyed, whichever comes first.
struct SystemClock::Wait
{
    SystemClock *clock;
    QTimer *timer;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        clock->m_sleeping.push_back(handle);
        // The timer lives in the sleeper's frame: the connection ends with it.
        QObject::connect(timer, &QTimer::timeout, [clock = clock, handle] {
            std::erase(clock->m_sleeping, handle);
            handle.resume();
        });
    }
    void await_resume() const noexcept {}
};

QDateTime Clock::distantPast()
{
    static const QDateTime past(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    return past;
}

SystemClock::~SystemClock()
{
    m_stopped = true;
    // A stopped sleep only throws: nothing it resumes can sleep on this clock again.
    for (const std::coroutine_handle<> &handle : std::exchange(m_sleeping, {})) {
        handle.resume();
    }
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration)
{
    if (m_stopped) {
        throw Stopped{};
    }
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await Wait{this, &timer};
    if (m_stopped) {
        throw Stopped{};
    }
}
