#pragma once

#include "service/Clock.h"

#include <QTimeZone>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <coroutine>
#include <vector>

//! A clock that moves only when the test says so. Sleepers wake once the monotonic time they
//! wait for has been reached by `advance`. Like every clock, destroying it ends its sleepers
//! (Clock::Stopped), so a test that ends with a loop still sleeping leaves no coroutine behind.
class ManualClock final : public QObject, public Clock
{
    Q_OBJECT

public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 12, 16), QTime(9, 30),
                                                     QTimeZone::utc()),
                         QObject *parent = nullptr);
    ~ManualClock() override;

    QDateTime now() const override { return m_now; }
    using Clock::sleep;
    QCoro::Task<> sleep(std::chrono::milliseconds duration, Alarm *alarm) override;
    void watchWallClock(Alarm *alarm) override { m_wallClockAlarms.append(alarm); }

    //! Moves wall-clock and monotonic time forward and wakes the sleepers that are due. They
    //! resume from the event loop, as a timer's sleepers would.
    void advance(std::chrono::milliseconds by);
    //! Sets the wall clock alone (a clock change); monotonic sleeps are unaffected. Rings the
    //! alarms that watch the wall clock, as the system's clock does when it is set.
    void setNow(const QDateTime &now);
    //! How many coroutines are sleeping right now.
    int sleepers() const { return m_sleepers; }
    //! How many sleeps of that length have begun so far, and how many of them sleep now: a loop
    //! that sleeps so long once per pass has finished a pass when the first grew.
    int sleepsBegun(std::chrono::milliseconds duration) const
    {
        return m_sleepsBegun.value(duration.count());
    }
    int sleepers(std::chrono::milliseconds duration) const
    {
        return m_sleepersOf.value(duration.count());
    }

Q_SIGNALS:
    void advanced();

private:
    struct Waiting
    {
        std::coroutine_handle<> handle;
        bool woken = false;
    };
    struct Wait;

    void wakeAll();
    void resumeWoken();

    QDateTime m_now;
    std::chrono::milliseconds m_monotonic{0};
    int m_sleepers = 0;
    QHash<qint64, int> m_sleepsBegun;
    QHash<qint64, int> m_sleepersOf;
    std::vector<Waiting> m_waiting;
    QList<QPointer<Alarm>> m_wallClockAlarms;
    bool m_stopped = false;
};
