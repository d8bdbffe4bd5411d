/*
 * Answers the update feed, its download page and the control that changes the feed. The control
 * builds a complete Feed from the query and stores it in m_feed, which each feed request then
 * reads, filling in defaults for empty fields. Feed requests also change that state while
 * redirects are pending, since each one uses up a redirect.
 */
#include "UpdateFeedRoutes.h"

#include "Router.h"

#include <QJsonObject>

UpdateFeedRoutes::UpdateFeedRoutes(std::function<QUrl()> base) : m_base(std::move(base)) {}

QString UpdateFeedRoutes::defaultVersion()
{
    // The macro must be defined by the build as a string literal, or this does not compile.
    return QStringLiteral(MORVANTIDE_DEMO_APP_VERSION);
}

void UpdateFeedRoutes::registerRoutes(Router &router)
{
    router.add({"GET", feedPath(), false, false, [this](const DemoRequest &) { return feed(); }});
    router.add({"GET", downloadPath(), false, false, [](const DemoRequest &) {
                    return DemoResponse::bytes(
                        "text/html; charset=utf-8",
                        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                        "<title>Morvantide for Linux</title></head>\n<body><h1>Morvantide for "
                        "Linux</h1>\n<p>This is the demo service's download page.</p>\n"
                        "</body></html>\n");
                }});

    // Each call describes the whole feed: what it leaves out takes the default again.
    router.add(
        {"POST", QStringLiteral("control/update-feed"), false, true,
         [this](const DemoRequest &request) {
             Feed feed;
             feed.version = request.queryValue(QStringLiteral("version"));
             feed.url = request.queryValue(QStringLiteral("url"));
             feed.notes = request.queryValue(QStringLiteral("notes"));
             const QString omit = request.queryValue(QStringLiteral("omit"));
             // A missing or empty omit gives an empty list, so nothing is left out.
             feed.omit = omit.split(u',', Qt::SkipEmptyParts);
             feed.redirect = request.queryValue(QStringLiteral("redirect"));
             if (!feed.redirect.isEmpty()) {
                 bool ok = true;
                 // Without a count there is one redirect, and ok stays true because only toInt
                 // writes to it. The count is read only when a redirect address is given.
                 feed.redirects = request.hasQueryItem(QStringLiteral("count"))
                                      ? request.queryValue(QStringLiteral("count")).toInt(&ok)
                                      : 1;
                 // Returns before setFeed, so a bad count leaves the previous feed in force.
                 if (!ok || feed.redirects < 1)
                     return DemoResponse::error(400, "count must be a positive number");
             }
             setFeed(feed);
             return DemoResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("ok"), true}}));
         }});
}

DemoResponse UpdateFeedRoutes::feed()
{
    // With count=2 the next two requests get a 302 and the third gets the JSON again.
    if (m_feed.redirects > 0) {
        --m_feed.redirects;
        DemoResponse response = DemoResponse::bytes("text/plain", "Moved\n", 302);
        response.setHeader("Location", m_feed.redirect.toUtf8());
        return response;
    }
    const QString version = m_feed.version.isEmpty() ? defaultVersion() : m_feed.version;
    // The base address is asked for while answering, so it need not be known when the routes are
    // created.
    const QString url =
        m_feed.url.isEmpty() ? m_base().resolved(QUrl(downloadPath())).toString() : m_feed.url;
    const QString notes = m_feed.notes.isEmpty()
                              ? QStringLiteral("Faster start-up and clearer alerts.")
                              : m_feed.notes;
    QJsonObject object;
    // Leaving a field out wins over a value set for it.
    if (!m_feed.omit.contains(u"version"))
        object.insert(QStringLiteral("version"), version);
    if (!m_feed.omit.contains(u"url"))
        object.insert(QStringLiteral("url"), url);
    if (!m_feed.omit.contains(u"notes"))
        object.insert(QStringLiteral("notes"), notes);
    return DemoResponse::json(QJsonDocument(object));
}
