#include "ManualClock.h"

#include <QMetaObject>

//! Suspends a sleeper until the next advance (or the clock's end) hands it back.
struct ManualClock::Wait
{
    ManualClock *clock;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { clock->m_waiting.push_back({handle}); }
    void await_resume() const noexcept {}
};

ManualClock::ManualClock(QDateTime start, QObject *parent)
    : QObject(parent), m_now(std::move(start))
{}

ManualClock::~ManualClock()
{
    m_stopped = true;
    // A stopped sleep only throws: nothing it resumes can sleep on this clock again.
    const std::vector<Waiting> waiting = std::exchange(m_waiting, {});
    for (const Waiting &sleeper : waiting) {
        sleeper.handle.resume();
    }
}

QCoro::Task<> ManualClock::sleep(std::chrono::milliseconds duration, Alarm *alarm)
{
    if (m_stopped) {
        throw Stopped{};
    }
    const auto deadline = m_monotonic + duration;
    ++m_sleepers;
    ++m_sleepsBegun[duration.count()];
    ++m_sleepersOf[duration.count()];
    bool rung = false;
    // Lives in the sleeper's frame: the connection ends with the sleep.
    QObject listening;
    if (alarm) {
        connect(alarm, &Alarm::rang, &listening, [this, &rung] {
            rung = true;
            wakeAll();
        });
    }
    while (m_monotonic < deadline && !rung) {
        co_await Wait{this};
        if (m_stopped) {
            --m_sleepers;
            --m_sleepersOf[duration.count()];
            throw Stopped{};
        }
    }
    --m_sleepers;
    --m_sleepersOf[duration.count()];
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    m_monotonic += by;
    m_now = m_now.addMSecs(by.count());
    wakeAll();
    Q_EMIT advanced();
}

void ManualClock::setNow(const QDateTime &now)
{
    m_now = now;
    m_wallClockAlarms.removeAll(nullptr);
    for (const QPointer<Alarm> &alarm : QList(m_wallClockAlarms)) {
        if (alarm) {
            alarm->ring();
        }
    }
}

void ManualClock::wakeAll()
{
    // Each sleeper looks again whether its time has come (or its alarm rang), from the event
    // loop; one that must sleep on waits again.
    for (Waiting &sleeper : m_waiting) {
        sleeper.woken = true;
    }
    QMetaObject::invokeMethod(this, &ManualClock::resumeWoken, Qt::QueuedConnection);
}

void ManualClock::resumeWoken()
{
    // Taken out first: a resumed sleeper that sleeps again waits for the next advance.
    std::vector<std::coroutine_handle<>> woken;
    std::erase_if(m_waiting, [&woken](const Waiting &sleeper) {
        if (sleeper.woken) {
            woken.push_back(sleeper.handle);
        }
        return sleeper.woken;
    });
    for (const std::coroutine_handle<> &handle : woken) {
        handle.resume();
    }
}
