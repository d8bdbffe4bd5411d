#pragma once

#include <QEventLoop>
#include <QTimer>

#include <functional>

//! Runs the event loop until done() or timeout ms. Unlike QTest::qWaitFor, which sleeps between
//! rounds, it answers calls from the accessibility bus as they come: a screen reader (or the
//! probe) asks several for each event it hears of. done() is asked every `every` ms.
inline bool spinUntil(const std::function<bool()> &done, int timeout = 10000, int every = 5)
{
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer check;
    check.setInterval(every);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

//! Runs the event loop for ms, answering the accessibility bus meanwhile.
inline void spinFor(int ms, int every = 5)
{
    spinUntil([] { return false; }, ms, every);
}
