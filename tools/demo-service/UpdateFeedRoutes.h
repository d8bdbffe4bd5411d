#pragma once

#include "RouteGroup.h"

#include "DemoRequest.h"
#include "DemoResponse.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

//! The desktop app's update feed at desktop/linux/update.json ({"version", "url", "notes"}),
//! the download page it points to, and the control control/update-feed that sets what the feed
//! says.
class UpdateFeedRoutes : public RouteGroup
{
public:
    static QString feedPath() { return QStringLiteral("desktop/linux/update.json"); }
    static QString downloadPath() { return QStringLiteral("download/linux"); }

    //! What the feed answers. Empty fields take their defaults: the build's version, the
    //! service's download page, a line of notes.
    struct Feed
    {
        QString version;
        QString url;
        QString notes;
        //! Fields left out of the answer ("version", "url", "notes").
        QStringList omit;
        //! When set, the next redirects answers are 302 to this address instead.
        QString redirect;
        int redirects = 0;
    };

    //! base gives the service's own address (for the default download address).
    explicit UpdateFeedRoutes(std::function<QUrl()> base);

    void registerRoutes(Router &router) override;

    void setFeed(const Feed &feed) { m_feed = feed; }
    //! The version the feed advertises when none was set: this build's version.
    static QString defaultVersion();

private:
    DemoResponse feed();

    std::function<QUrl()> m_base;
    Feed m_feed;
};
