#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <chrono>
#include <coroutine>
#include <vector>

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
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;

    //! An instant earlier than every instant a timestamp can name: 0001-01-01 00:00:00 UTC.
    static QDateTime distantPast();
};

//! The real clock: system time and a precise single-shot timer.
class SystemClock final : public Clock
{
public:
    SystemClock() = default;
    SystemClock(const SystemClock &) = delete;
    SystemClock &operator=(const SystemClock &) = delete;
    ~SystemClock() override;

    QDateTime now() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;

private:
    struct Wait;

    std::vector<std::coroutine_handle<>> m_sleeping;
    bool m_stopped = false;
};
