#pragma once

#include "CompanyUniverse.h"
#include "DemoFault.h"
#include "DemoRequest.h"
#include "DemoResponse.h"
#include "FaultPlan.h"
#include "HostedPagesRoutes.h"
#include "IdentityProvider.h"
#include "QuoteBoard.h"
#include "RouteGroup.h"
#include "Router.h"
#include "StoryStream.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class DemoHttpServer;
class DemoStateFolder;
class QTcpSocket;

//! The time source of the service; tests hand in a manual one.
using DemoClock = std::function<QDateTime()>;

//! The local stand-in for the Morvantide service: owns the loopback HTTP server, the routes,
//! the generated data, the faults and pauses in force, and the log of requests.
class DemoService : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds DefaultStoryInterval{8};

    //! Without a clock the service follows the system's UTC time.
    explicit DemoService(quint64 seed = 1, DemoClock clock = {}, QObject *parent = nullptr);
    ~DemoService() override;

    //! Keeps what a returning user needs (signing key, issued tokens, follows, the last story
    //! id) in a folder of ours, restored from it now and saved on every change. fresh forgets
    //! what it held but story ids still rise above the saved ones, since clients remember the
    //! last one they saw. Call before listen; false, with error, when the folder cannot be used.
    //! Without it the service starts fresh and keeps nothing.
    bool keepStateIn(const QString &folder, bool fresh, QString *error = nullptr);
    //! Renumbers the stories so that every id, so far and from now on, lies above id.
    void continueStoryIdsAbove(int id);

    //! Listens on 127.0.0.1 only; port 0 picks a free port.
    bool listen(quint16 port = 0);
    //! The port listened on, also while listening is stopped.
    quint16 port() const;
    //! Stops listening and drops every open connection (the service is down: connections are
    //! refused), or listens again on the same port.
    void setListening(bool listening);
    bool isListening() const;
    //! "http://127.0.0.1:PORT/"
    QUrl baseUrl() const;

    //! Registers the group's routes after the ones already there and keeps the group alive.
    void addRouteGroup(std::unique_ptr<RouteGroup> group);
    Router &router() { return m_router; }
    //! The identity provider's hosted sign-in pages and the site's sign-in return page.
    HostedPagesRoutes &hostedPages() { return *m_hostedPages; }
    //! The app client id the identity provider knows.
    static QString clientId();

    QDateTime now() const;
    //! Shifts the service's clock so that it reads now from here on.
    void setNow(const QDateTime &now);
    void setStoryInterval(std::chrono::seconds interval);
    std::chrono::seconds storyInterval() const { return m_stories.interval(); }
    //! Publishes count new stories at once, discovered now.
    void addStories(int count);
    //! Releases one story about the given companies now; companies the service does not know
    //! yet join its set (their logos and quotes are served from then on).
    void addStoryAbout(const QString &title, const QList<DemoCompany> &companies);
    //! Keeps only the newest count stories (0: all), so that a run of hours keeps the service's
    //! memory flat.
    void setKeptStories(int count) { m_stories.setKept(count); }
    //! Every story released by now, oldest first.
    const QList<StoryStream::Story> &stories();
    //! From now on the feeds serve exactly these stories (newest first, as the feeds list them)
    //! instead of the generated stream: for tests that need particular ids and companies.
    void scriptStories(const QList<StoryStream::Story> &newestFirst);
    const CompanyUniverse &companies() const { return m_companies; }
    QuoteBoard::Quote quote(const QString &ticker) const;

    //! The paid demo account the hosted sign-in page offers first.
    static QString demoEmail();
    //! The free demo account whose feed can be paused on its own.
    static QString freeEmail();
    //! Registers a user with the identity provider. Only companies with a ticker and a name can
    //! be followed (the service lists followed companies with their symbols): others are dropped.
    void addIdentity(DemoIdentity identity);
    //! An identity token for a known user, issued by the identity provider as a sign-in would.
    QString issueIdToken(const QString &email);
    //! Replaces the companies a known user follows (only those with a ticker and a name are kept);
    //! false for an unknown user.
    bool setFollows(const QString &email, const QList<int> &companyIds);
    //! The identity provider answering at "idp/" (the provider endpoint is baseUrl() + "idp/").
    IdentityProvider &identityProvider() { return *m_identityProvider; }
    QUrl identityProviderUrl() const;
    //! The account of an identity token the provider issued, unexpired and not revoked.
    std::optional<DemoAccount> accountForToken(const QString &token) const;

    //! Feed answers carry "x-feed-paused" for duration; an empty e-mail pauses everyone,
    //! otherwise only requests signed in as that account.
    void pauseFeed(std::chrono::seconds duration, const QString &email = {});
    //! From now on, pauses the account's feed for duration at the end of every period
    //! (duration shorter than period), on the service's clock.
    void pauseFeedEvery(const QString &email, std::chrono::seconds period,
                        std::chrono::seconds duration);
    //! Ends every pause, the recurring ones too.
    void clearPause();
    //! Whole seconds left of the pause that applies to the account (empty: signed out), 0 when
    //! none.
    int pauseRemaining(const QString &email = {}) const;

    //! The spelling of the pause header's name in feed answers ("x-feed-paused" unless changed;
    //! header names are case-insensitive, so clients must read any spelling).
    void setPauseHeaderName(const QByteArray &name) { m_pauseHeaderName = name; }
    QByteArray pauseHeaderName() const { return m_pauseHeaderName; }

    void addFault(const DemoFault &fault);
    void forceStatus(int status, int count = 1, const QString &pathPrefix = {});
    void forceDelay(int milliseconds, int count = 1, const QString &pathPrefix = {});
    void forceFault(DemoFault::Kind kind, int count = 1, const QString &pathPrefix = {});
    //! The next count answers under pathPrefix come padded to bytes (see DemoFault::Oversized).
    void forceOversized(int bytes, int count = 1, const QString &pathPrefix = {});
    //! The next count answers under pathPrefix drip, a byte every milliseconds (see
    //! DemoFault::Drip).
    void forceDrip(int milliseconds, int count = 1, const QString &pathPrefix = {});
    //! The next count answers under pathPrefix are body, of contentType (see
    //! DemoFault::Replace).
    void forceBody(const QByteArray &contentType, const QByteArray &body, int count = 1,
                   const QString &pathPrefix = {});
    //! The next count answers under pathPrefix carry one more header.
    void forceHeader(const QByteArray &name, const QByteArray &value, int count = 1,
                     const QString &pathPrefix = {});
    //! The next count answers to paths under pathPrefix redirect (status) to the same path and
    //! query under target, a base address such as another service's baseUrl().
    void forceRedirect(const QUrl &target, int status = 302, int count = 1,
                       const QString &pathPrefix = {});
    //! Also answers the requests held by a stall.
    void clearFaults();
    int stalledRequests() const;

    //! Every request but the control ones, oldest first.
    QList<DemoRequest> requests() const { return m_requests; }
    void clearRequests();

    //! Clears faults, pauses and the request log, restores the pause header's spelling and the
    //! identity provider's usual answers (failed attempts forgotten, one-hour tokens).
    void reset();

Q_SIGNALS:
    void requestReceived(const DemoRequest &request);

private:
    struct RecurringPause
    {
        QDateTime start;
        std::chrono::seconds period;
        std::chrono::seconds duration;
    };
    struct Delivery
    {
        QByteArray bytes;
        bool closeAfter = false;
        //! With a drip: how many of bytes go at once (the headers), and the wait between the
        //! others.
        qsizetype atOnce = -1;
        int dripMs = 0;
    };

    void handle(const DemoRequest &request, QTcpSocket *socket);
    DemoResponse answer(const DemoRequest &request, const Route *route, bool pathKnown) const;
    static DemoResponse redirect(const DemoRequest &request, const DemoFault &fault);
    static Delivery shape(const DemoResponse &response, const std::optional<DemoFault> &fault);
    static void deliver(QTcpSocket *socket, const Delivery &delivery);
    void saveState();

    std::unique_ptr<DemoStateFolder> m_state;
    int m_savedLastStoryId = 0;
    quint64 m_seed;
    DemoClock m_clock;
    qint64 m_clockOffsetMs = 0;
    CompanyUniverse m_companies;
    StoryStream m_stories;
    std::optional<QList<StoryStream::Story>> m_script; // oldest first
    QuoteBoard m_quotes;
    std::unique_ptr<IdentityProvider> m_identityProvider;
    QHash<QString, QDateTime> m_pausedUntil;          // by e-mail, "" for everyone
    QHash<QString, RecurringPause> m_recurringPauses; // by e-mail
    QByteArray m_pauseHeaderName = "x-feed-paused";
    FaultPlan m_faults;
    QList<DemoRequest> m_requests;
    QList<QPair<QPointer<QTcpSocket>, Delivery>> m_stalled;
    Router m_router;
    std::vector<std::unique_ptr<RouteGroup>> m_groups;
    HostedPagesRoutes *m_hostedPages = nullptr;
    DemoHttpServer *m_server;
    quint16 m_port = 0;
};
