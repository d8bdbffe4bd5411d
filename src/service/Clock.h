#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <chrono>

//! Wall-clock time and monotonic sleeping, injected so that tests drive time themselves.
class Clock
{
public:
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
    QDateTime now() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
};
