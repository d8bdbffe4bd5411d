#pragma once

#include "CompanyUniverse.h"
#include "DemoFault.h"
#include "DemoRequest.h"
#include "DemoResponse.h"
#include "FaultPlan.h"
#include "QuoteBoard.h"
#include "RouteGroup.h"
#include "Router.h"
#include "StoryStream.h"
#include "TokenRegistry.h"
#include "TokenValidator.h"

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

    //! Listens on 127.0.0.1 only; port 0 picks a free port.
    bool listen(quint16 port = 0);
    quint16 port() const;
    //! "http://127.0.0.1:PORT/"
    QUrl baseUrl() const;

    //! Registers the group's routes after the ones already there and keeps the group alive.
    void addRouteGroup(std::unique_ptr<RouteGroup> group);
    Router &router() { return m_router; }

    QDateTime now() const;
    //! Shifts the service's clock so that it reads now from here on.
    void setNow(const QDateTime &now);
    void setStoryInterval(std::chrono::seconds interval);
    std::chrono::seconds storyInterval() const { return m_stories.interval(); }
    //! Publishes count new stories at once, discovered now.
    void addStories(int count);
    //! Every story released by now, oldest first.
    const QList<StoryStream::Story> &stories();
    const CompanyUniverse &companies() const { return m_companies; }
    QuoteBoard::Quote quote(const QString &ticker) const;

    static QString demoToken();
    static DemoAccount demoAccount();
    //! Accepts a newly made-up token for account and returns it.
    QString addAccount(const DemoAccount &account);
    void acceptToken(const QString &token, const DemoAccount &account);
    void revokeToken(const QString &token);
    //! Consulted for tokens that were not accepted through acceptToken/addAccount.
    void setTokenValidator(TokenValidator validator);
    std::optional<DemoAccount> accountForToken(const QString &token) const;

    //! Feed answers carry "x-feed-paused" for duration; an empty token pauses everyone,
    //! otherwise only requests with that bearer token.
    void pauseFeed(std::chrono::seconds duration, const QString &token = {});
    void clearPause();
    //! Whole seconds left of the pause that applies to token (empty: no token), 0 when none.
    int pauseRemaining(const QString &token = {}) const;

    void addFault(const DemoFault &fault);
    void forceStatus(int status, int count = 1, const QString &pathPrefix = {});
    void forceDelay(int milliseconds, int count = 1, const QString &pathPrefix = {});
    void forceFault(DemoFault::Kind kind, int count = 1, const QString &pathPrefix = {});
    //! Also answers the requests held by a stall.
    void clearFaults();
    int stalledRequests() const;

    //! Every request but the control ones, oldest first.
    QList<DemoRequest> requests() const { return m_requests; }
    void clearRequests();

    //! Clears faults, pauses and the request log.
    void reset();

Q_SIGNALS:
    void requestReceived(const DemoRequest &request);

private:
    struct Delivery
    {
        QByteArray bytes;
        bool closeAfter = false;
    };

    void handle(const DemoRequest &request, QTcpSocket *socket);
    DemoResponse answer(const DemoRequest &request, const Route *route, bool pathKnown) const;
    static Delivery shape(const DemoResponse &response, const std::optional<DemoFault> &fault);
    static void deliver(QTcpSocket *socket, const Delivery &delivery);

    quint64 m_seed;
    DemoClock m_clock;
    qint64 m_clockOffsetMs = 0;
    CompanyUniverse m_companies;
    StoryStream m_stories;
    QuoteBoard m_quotes;
    TokenRegistry m_tokens;
    TokenValidator m_tokenValidator;
    int m_issuedTokens = 0;
    QHash<QString, QDateTime> m_pausedUntil;
    FaultPlan m_faults;
    QList<DemoRequest> m_requests;
    QList<QPair<QPointer<QTcpSocket>, Delivery>> m_stalled;
    Router m_router;
    std::vector<std::unique_ptr<RouteGroup>> m_groups;
    DemoHttpServer *m_server;
};
