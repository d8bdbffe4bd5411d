#include "Clock.h"

#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>
#include <sys/timerfd.h>
#include <unistd.h>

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

//! A timer on the wall clock set to expire at the end of time, which the kernel cancels each
//! time the wall clock is set (and on waking from sleep): the descriptor turns readable then,
//! and only then.
class SystemClock::WallClockWatch
{
public:
    WallClockWatch() : m_fd(timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC))
    {
        if (m_fd < 0 || !arm()) {
            return; // no such timer here: the wall clock is not watched
        }
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { handleSet(); });
    }
    WallClockWatch(const WallClockWatch &) = delete;
    WallClockWatch &operator=(const WallClockWatch &) = delete;
    ~WallClockWatch()
    {
        m_notifier.reset();
        if (m_fd >= 0) {
            close(m_fd);
        }
    }

    void add(Alarm *alarm) { m_alarms.append(alarm); }

private:
    bool arm() const
    {
        itimerspec never{};
        never.it_value.tv_sec = std::numeric_limits<time_t>::max();
        return timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never,
                               nullptr) == 0;
    }

    void handleSet()
    {
        // The read reports the cancellation (ECANCELED) and clears it; the timer is armed
        // again for the next change.
        quint64 expirations = 0;
        const ssize_t read = ::read(m_fd, &expirations, sizeof expirations);
        if (read >= 0 || errno != ECANCELED) {
            return;
        }
        arm();
        m_alarms.removeAll(nullptr);
        for (const QPointer<Alarm> &alarm : QList(m_alarms)) {
            if (alarm) {
                alarm->ring();
            }
        }
    }

    int m_fd;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QList<QPointer<Alarm>> m_alarms;
};

QDateTime Clock::distantPast()
{
    static const QDateTime past(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    return past;
}

SystemClock::SystemClock() = default;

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

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration, Alarm *alarm)
{
    if (m_stopped) {
        throw Stopped{};
    }
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    if (alarm) {
        // Due now: the timer fires from the event loop, once, however often the alarm rings.
        QObject::connect(alarm, &Alarm::rang, &timer, [&timer] { timer.start(0); });
    }
    co_await Wait{this, &timer};
    if (m_stopped) {
        throw Stopped{};
    }
}

void SystemClock::watchWallClock(Alarm *alarm)
{
    if (!m_wallClock) {
        m_wallClock = std::make_unique<WallClockWatch>();
    }
    m_wallClock->add(alarm);
}
