// The clocks' sleeps: they end when their time comes, or early when their alarm rings, and a
// clock's end ends them too, freeing every coroutine that waited on them (a loop left sleeping on
// a clock that is gone would otherwise stay suspended, and allocated, for good).

#include "ManualClock.h"
#include "service/Clock.h"

#include <QtTest>
#include <memory>

namespace {

struct Trace
{
    bool woke = false;
    bool freed = false;
};

// Marks the frame it lives in as freed when it is destroyed.
struct FrameGuard
{
    std::shared_ptr<Trace> trace;
    ~FrameGuard() { trace->freed = true; }
};

QCoro::Task<> sleepFor(Clock *clock, std::chrono::milliseconds duration,
                       std::shared_ptr<Trace> trace, Alarm *alarm = nullptr)
{
    const FrameGuard guard{trace};
    co_await clock->sleep(duration, alarm);
    trace->woke = true;
}

// The way the application's loops sleep: a coroutine of their own awaits the sleeper.
QCoro::Task<> loop(Clock *clock, std::chrono::milliseconds duration, std::shared_ptr<Trace> outer,
                   std::shared_ptr<Trace> inner)
{
    const FrameGuard guard{outer};
    co_await sleepFor(clock, duration, inner);
    outer->woke = true;
}

std::unique_ptr<Clock> makeClock(const QString &kind)
{
    if (kind == u"system") {
        return std::make_unique<SystemClock>();
    }
    return std::make_unique<ManualClock>();
}

} // namespace

class TestClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sleepEndsOnTime_data() { kinds(); }
    void sleepEndsOnTime();
    void destroyedClockEndsItsSleepers_data() { kinds(); }
    void destroyedClockEndsItsSleepers();
    void alarmEndsItsSleepEarly_data() { kinds(); }
    void alarmEndsItsSleepEarly();

private:
    static void kinds();
};

void TestClock::kinds()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("system") << QStringLiteral("system");
    QTest::newRow("manual") << QStringLiteral("manual");
}

void TestClock::sleepEndsOnTime()
{
    QFETCH(QString, kind);
    std::unique_ptr<Clock> clock = makeClock(kind);
    auto outer = std::make_shared<Trace>();
    auto inner = std::make_shared<Trace>();
    const std::chrono::milliseconds duration(5);

    (void)loop(clock.get(), duration, outer, inner);
    QVERIFY(!inner->woke);
    if (auto *manual = dynamic_cast<ManualClock *>(clock.get())) {
        manual->advance(duration);
    }
    QTRY_VERIFY(outer->woke);
    QVERIFY(inner->woke);
    QVERIFY(inner->freed);
    QVERIFY(outer->freed);

    // A sleep that has ended is no longer the clock's: its end touches nothing of it.
    clock.reset();
}

void TestClock::destroyedClockEndsItsSleepers()
{
    QFETCH(QString, kind);
    std::unique_ptr<Clock> clock = makeClock(kind);
    auto outer = std::make_shared<Trace>();
    auto inner = std::make_shared<Trace>();

    (void)loop(clock.get(), std::chrono::hours(1), outer, inner);
    QCoreApplication::processEvents();
    QVERIFY(!inner->freed);

    clock.reset();
    // Unwound, not woken: nothing after the sleep ran, and both frames are gone.
    QVERIFY(inner->freed);
    QVERIFY(outer->freed);
    QVERIFY(!inner->woke);
    QVERIFY(!outer->woke);
}

void TestClock::alarmEndsItsSleepEarly()
{
    QFETCH(QString, kind);
    std::unique_ptr<Clock> clock = makeClock(kind);
    Alarm alarm;
    auto alarmed = std::make_shared<Trace>();
    auto other = std::make_shared<Trace>();
    auto orphaned = std::make_shared<Trace>();
    (void)sleepFor(clock.get(), std::chrono::hours(1), alarmed, &alarm);
    (void)sleepFor(clock.get(), std::chrono::hours(1), other);
    {
        // An alarm that goes before its sleep ends leaves the sleep to run its course.
        Alarm gone;
        (void)sleepFor(clock.get(), std::chrono::hours(1), orphaned, &gone);
    }
    QCoreApplication::processEvents();

    // Rung twice before the event loop turns: it wakes its sleeper from there, once.
    alarm.ring();
    alarm.ring();
    QVERIFY(!alarmed->woke);
    QTRY_VERIFY(alarmed->woke);
    QVERIFY(alarmed->freed);
    alarm.ring(); // nothing sleeps on it any more
    QTest::qWait(50);

    // The other sleeps were not its: they go on.
    QVERIFY(!other->woke);
    QVERIFY(!other->freed);
    QVERIFY(!orphaned->woke);
    if (auto *manual = dynamic_cast<ManualClock *>(clock.get())) {
        QCOMPARE(manual->sleepers(), 2);
    }
    clock.reset();
    QVERIFY(other->freed);
    QVERIFY(orphaned->freed);
}

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
