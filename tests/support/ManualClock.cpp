#include "ManualClock.h"

#include <QCoroSignal>

ManualClock::ManualClock(QDateTime start, QObject *parent)
    : QObject(parent), m_now(std::move(start))
{}

QCoro::Task<> ManualClock::sleep(std::chrono::milliseconds duration)
{
    const auto deadline = m_monotonic + duration;
    ++m_sleepers;
    ++m_sleepsBegun[duration.count()];
    ++m_sleepersOf[duration.count()];
    while (m_monotonic < deadline) {
        co_await qCoro(this, &ManualClock::advanced);
    }
    --m_sleepers;
    --m_sleepersOf[duration.count()];
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    m_monotonic += by;
    m_now = m_now.addMSecs(by.count());
    Q_EMIT advanced();
}
