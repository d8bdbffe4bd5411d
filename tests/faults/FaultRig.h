#pragma once

#include "OverlayRig.h"

#include "feed/Prefs.h"
#include "views/FeedView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <chrono>

inline constexpr std::chrono::milliseconds TransferTimeout{300};

// A store, session and menu-mode feed view over the demo service, with alerts on the session
// bus and a short transfer time-out. Like the application's, a rig lives to the end of the
// process: its poll loop and requests may still run when a test ends.
struct FaultRig : StoreRig
{
    explicit FaultRig(StoreLaunch launch = {})
        : StoreRig(QDBusConnection::sessionBus(), std::move(launch))
    {
        api.setTransferTimeout(TransferTimeout);
        cognito.setTransferTimeout(TransferTimeout);
        Prefs::setWelcomed(settings, true);
        browser.setWalks(false);
        view = new FeedView(
            &store, Mode::menu, nullptr,
            FeedViewDeps{&clock, &settings, &browser, &cognito, &flow, nullptr, nullptr});
        view->resize(360, 560);
        view->show();
        QObject::connect(&heartbeat, &QTimer::timeout, [this] { ++ticks; });
        heartbeat.start(5);
    }

    //! Signs in with the demo provider's password flow: real refresh tokens, so renewals work.
    void signInWithPassword(const QString &email = DemoService::demoEmail())
    {
        session.set(QCoro::waitFor(cognito.signIn(email, IdentityProvider::demoPassword())));
    }

    //! Starts the poll loop and waits for the first list on screen.
    bool started()
    {
        store.start();
        return QTest::qWaitFor([this] { return polled() && !store.items().isEmpty(); }, 10000) &&
               view->content() == FeedView::Content::list;
    }

    //! The poll loop is asleep until the next pass.
    bool polled() const { return clock.sleepers(poll) == 1; }
    static constexpr std::chrono::milliseconds poll = FeedStore::PollInterval;

    //! One poll pass: 15 seconds on, then until the loop sleeps again. The heartbeat must tick
    //! while it runs.
    bool pass(std::chrono::milliseconds step = FeedStore::PollInterval)
    {
        const int before = ticks;
        const int sleeps = clock.sleepsBegun(poll);
        clock.advance(step);
        return QTest::qWaitFor([&] { return clock.sleepsBegun(poll) > sleeps && polled(); },
                               10000) &&
               QTest::qWaitFor([&] { return ticks > before; }, 1000);
    }

    //! As pass, without the test library's 10-millisecond pauses between looks and with no
    //! heartbeat check: for long runs.
    bool quickPass(std::chrono::milliseconds step = FeedStore::PollInterval)
    {
        const int sleeps = clock.sleepsBegun(poll);
        clock.advance(step);
        QElapsedTimer waited;
        waited.start();
        while (clock.sleepsBegun(poll) <= sleeps || !polled()) {
            if (waited.hasExpired(10000)) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // As the event loop does between passes (the test function runs outside it).
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }

    StandInBrowser browser{&network};
    OAuthFlow flow{&network, &browser, &clock,
                   OAuthFlow::Endpoints{demo.baseUrl(), demo.url(QStringLiteral("auth")),
                                        DemoService::clientId()}};
    FeedView *view = nullptr;
    QTimer heartbeat;
    int ticks = 0;
};
