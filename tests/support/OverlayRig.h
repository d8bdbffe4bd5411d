#pragma once

#include "StandInBrowser.h"
#include "StoreRig.h"

#include "auth/OAuthFlow.h"
#include "feed/Prefs.h"
#include "views/FeedView.h"
#include "views/FeedViewFactory.h"

#include <QDBusConnection>

//! A signed-out store over the demo service with what a feed view in the floating panel needs:
//! a stand-in browser that does not walk the hosted pages, a browser sign-in over the demo's
//! pages, and the welcome note already dismissed. Its preferences live in a throwaway file that
//! outlives the controllers a test makes (a restart). Alerts go nowhere.
struct OverlayRig : StoreRig
{
    OverlayRig() : StoreRig(QDBusConnection(QStringLiteral("morvantide-no-bus")))
    {
        QTRY_VERIFY(loaded());
        browser.setWalks(false);
        Prefs::setWelcomed(settings, true);
    }

    //! What the feed views need; welcome note and settings menu without a login item or an
    //! update check.
    FeedViewDeps deps()
    {
        return FeedViewDeps{&clock, &settings, &browser, &cognito, &flow, nullptr, nullptr};
    }

    StandInBrowser browser{&network};
    OAuthFlow flow{&network, &browser, &clock,
                   OAuthFlow::Endpoints{demo.baseUrl(), demo.url(QStringLiteral("auth")),
                                        DemoService::clientId()}};
    //! Builds the feed views of the popup and the panel over the store, as the application's.
    FeedViewFactory views{&store, deps()};
};
