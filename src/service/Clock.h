#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <chrono>
#include <coroutine>
#include <memory>
#include <vector>

//! Ends the sleeps it is given early, and tells of a change of the wall clock: each ring resumes
//! those sleepers from the event loop, as if their time had come. Rings that come before a
//! sleeper has resumed make no second wake-up.
class Alarm : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void ring() { Q_EMIT rang(); }

Q_SIGNALS:
    void rang();
};

//! Wall-clock time and monotonic sleeping, injected so that tests drive time themselves.
//!
//! A clock's lifetime bounds its sleeps: destroying it ends the coroutines still sleeping on it,
//! each sleep throwing Clock::Stopped, so that the code after the sleep never runs and every
//! coroutine waiting on it unwinds and frees its frame instead of staying suspended for good.
class Clock
{
public:
    //! Thrown out of a sleep whose clock is destroyed. Deliberately not a std::exception: no
    //! error handler may take it for a failure and carry on.
    struct Stopped
    {
    };

    virtual ~Clock() = default;

    //! The current instant, in UTC.
    virtual QDateTime now() const = 0;
    //! Waits on a monotonic clock; wall-clock changes do not shorten or stretch it.
    QCoro::Task<> sleep(std::chrono::milliseconds duration) { return sleep(duration, nullptr); }
    //! As sleep(duration), ended early when alarm (if any) rings meanwhile.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration, Alarm *alarm) = 0;
    //! Rings alarm whenever the wall clock is set: by hand, by time synchronisation, or on
    //! waking from sleep, while both live. Monotonic sleeps are not affected by such a change.
    virtual void watchWallClock(Alarm *alarm) = 0;

    //! An instant earlier than every instant a timestamp can name: 0001-01-01 00:00:00 UTC.
    static QDateTime distantPast();
};

//! The real clock: system time and a precise single-shot timer.
class SystemClock final : public Clock
{
public:
    SystemClock();
    SystemClock(const SystemClock &) = delete;
    SystemClock &operator=(const SystemClock &) = delete;
    ~SystemClock() override;

    QDateTime now() const override;
    using Clock::sleep;
    QCoro::Task<> sleep(std::chrono::milliseconds duration, Alarm *alarm) override;
    //! The kernel tells of a set wall clock through a timer that is cancelled by it
    //! (TFD_TIMER_CANCEL_ON_SET): no polling, no wake-ups of its own.
    void watchWallClock(Alarm *alarm) override;

private:
    struct Wait;
    class WallClockWatch;

    std::vector<std::coroutine_handle<>> m_sleeping;
    bool m_stopped = false;
    std::unique_ptr<WallClockWatch> m_wallClock;
};
