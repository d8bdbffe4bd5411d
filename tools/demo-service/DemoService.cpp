/*
 * Answers HTTP requests on the loopback address in place of the real service. handle() matches a
 * request to a route, lets the route's group build the answer, shapes it by the fault in force and
 * has deliver() write it to the socket, at once, after a wait or byte by byte. Control routes
 * branch off before the request log and the faults. Stories, quotes, pauses and tokens read one
 * time, now(), which is the given clock plus an offset. Saved state has to be restored before
 * listening starts, and saveState() then writes the provider and the story stream together.
 */
#include "DemoService.h"

#include "ControlRoutes.h"
#include "DemoHttpServer.h"
#include "DemoStateFolder.h"
#include "IdentityProviderRoutes.h"
#include "ServiceRoutes.h"
#include "StoryPagesRoutes.h"
#include "UpdateFeedRoutes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace {

// An id the universe does not know counts as not followable, so callers can filter lists without
// checking for existence first.
bool followable(const CompanyUniverse &companies, int id)
{
    const std::optional<DemoCompany> company = companies.byId(id);
    return company && company->followable();
}

// The companies the demo accounts follow: the story stream keeps coming back to them, so that
// an app signed in as one of those accounts sees alerts.
QList<int> followedByDemoAccounts(const CompanyUniverse &companies)
{
    // Keeps the order of first appearance: accounts following 3, 5 and 5, 8 give 3, 5, 8 when all
    // three are followable.
    QList<int> ids;
    for (const DemoIdentity &identity : IdentityProvider::demoIdentities()) {
        for (const int id : identity.account.followedCompanyIds) {
            if (followable(companies, id) && !ids.contains(id))
                ids.append(id);
        }
    }
    return ids;
}

} // namespace

// Members are built in the order the header declares them, not the order written here. m_clock and
// m_companies must therefore stay declared ahead of m_stories, whose constructor arguments read
// both.
DemoService::DemoService(quint64 seed, DemoClock clock, QObject *parent)
    : QObject(parent), m_seed(seed),
      m_clock(clock ? std::move(clock) : DemoClock([] { return QDateTime::currentDateTimeUtc(); })),
      m_stories(seed, m_companies, m_clock(), DefaultStoryInterval, StoryStream::DefaultBacklog,
                followedByDemoAccounts(m_companies)),
      m_quotes(seed),
      m_server(new DemoHttpServer(
          [this](const DemoRequest &request, QTcpSocket *socket) { handle(request, socket); },
          this))
{
    // Made before the route groups, because two of them are handed this object. It is also
    // declared ahead of m_groups, so it is destroyed after them.
    m_identityProvider = std::make_unique<IdentityProvider>([this] { return now(); }, clientId());
    for (const DemoIdentity &identity : IdentityProvider::demoIdentities())
        addIdentity(identity);
    addRouteGroup(std::make_unique<ServiceRoutes>(*this));
    addRouteGroup(std::make_unique<ControlRoutes>(*this));
    addRouteGroup(std::make_unique<IdentityProviderRoutes>(*m_identityProvider));
    // The base address is passed as a function because the port is unknown until listen() has run.
    addRouteGroup(std::make_unique<UpdateFeedRoutes>([this] { return baseUrl(); }));
    addRouteGroup(std::make_unique<StoryPagesRoutes>(*this));

    // The service stands in for the web site too, so its own base is the sign-in return page's.
    auto hostedPages = std::make_unique<HostedPagesRoutes>(
        [this] { return baseUrl(); }, [this] { return now(); }, clientId(), demoEmail(),
        [provider = m_identityProvider.get()](const QString &email) {
            return provider->issue(email);
        });
    // The pointer is taken before ownership moves to m_groups. Groups are not removed while the
    // service lives, so it stays valid for hostedPages() and reset().
    m_hostedPages = hostedPages.get();
    addRouteGroup(std::move(hostedPages));
}

// Defined here because the header only forward-declares DemoStateFolder, and destroying the
// unique_ptr needs the complete type.
DemoService::~DemoService() = default;

bool DemoService::keepStateIn(const QString &folder, bool fresh, QString *error)
{
    auto state = std::make_unique<DemoStateFolder>(folder);
    if (!state->open()) {
        if (error)
            *error = state->error();
        return false;
    }
    // Loaded for a fresh start too, since the last story id is still needed. Missing keys read as
    // an empty object or 0, so an empty state needs no case of its own.
    const QJsonObject saved = state->load();
    if (!fresh)
        m_identityProvider->restore(saved.value(u"provider").toObject());
    // A restarted service continues its stream: what it served keeps its ids and times, so a
    // returning client finds nothing new in it. A fresh start begins a new stream above it.
    if (fresh || !m_stories.restore(saved.value(u"stream").toObject(), now()))
        continueStoryIdsAbove(saved.value(u"lastStoryId").toInt());
    // On a first call, the folder and the change handler are put in place only after restoring.
    // Until then saveState() does nothing, so a half-restored state cannot replace the saved one.
    m_state = std::move(state);
    m_identityProvider->setChangeHandler([this] { saveState(); });
    // A fresh start replaces what was there at once; a restored one is written back unchanged.
    saveState();
    // The outcome of the first write decides the result: a folder that opens but cannot be written
    // also gives false.
    if (error)
        *error = m_state->error();
    return m_state->error().isEmpty();
}

void DemoService::continueStoryIdsAbove(int id)
{
    m_stories.continueAbove(id);
}

void DemoService::saveState()
{
    if (!m_state)
        return;
    // Recorded before the write and whatever its outcome, so stories() asks for another save only
    // once a newer story exists.
    m_savedLastStoryId = m_stories.lastId();
    if (!m_state->save(QJsonObject{{QStringLiteral("provider"), m_identityProvider->state()},
                                   {QStringLiteral("lastStoryId"), m_savedLastStoryId},
                                   {QStringLiteral("stream"), m_stories.state()}}))
        qWarning().noquote() << "morvantide-demo-service:" << m_state->error();
}

bool DemoService::listen(quint16 port)
{
    // The server reports the port it really got, with 0 meaning failure. The number is kept so
    // that baseUrl() and setListening() can use it later.
    m_port = m_server->listen(QHostAddress::LocalHost, port);
    return m_port != 0;
}

quint16 DemoService::port() const
{
    return m_port;
}

QUrl DemoService::baseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    url.setPath(QStringLiteral("/"));
    return url;
}

QUrl DemoService::identityProviderUrl() const
{
    return baseUrl().resolved(QUrl(QStringLiteral("idp/")));
}

void DemoService::addRouteGroup(std::unique_ptr<RouteGroup> group)
{
    // Registration comes first because group is null once it has been moved from.
    group->registerRoutes(m_router);
    m_groups.push_back(std::move(group));
}

QDateTime DemoService::now() const
{
    return m_clock().toUTC().addMSecs(m_clockOffsetMs);
}

void DemoService::setNow(const QDateTime &now)
{
    // Stories due under the old time are released before the clock jumps. The offset is then
    // measured from the raw clock, not from now(), so calls replace each other instead of adding
    // up: at raw 12:00, setting 15:00 gives 10,800,000 ms, and at raw 12:10, setting 13:00 gives
    // 3,000,000 ms.
    m_stories.advanceTo(this->now());
    m_clockOffsetMs = m_clock().msecsTo(now);
}

void DemoService::setStoryInterval(std::chrono::seconds interval)
{
    m_stories.setInterval(interval, now());
}

void DemoService::addStories(int count)
{
    m_stories.addStories(count, now());
    saveState();
}

void DemoService::addStoryAbout(const QString &title, const QList<DemoCompany> &companies)
{
    // New companies join before the story that names them is added. A company whose id is already
    // known keeps its existing entry.
    for (const DemoCompany &company : companies) {
        if (!m_companies.byId(company.id))
            m_companies.add(company);
    }
    m_stories.addStory(title, companies, now());
    saveState();
}

const QList<StoryStream::Story> &DemoService::stories()
{
    // A script takes over completely: the generated stream is neither advanced nor saved here
    // while one is set.
    if (m_script)
        return *m_script;
    // Reading is what moves the stream on to the present. Comparing ids afterwards keeps repeated
    // polling from writing the state file when no story was added.
    m_stories.advanceTo(now());
    if (m_state && m_stories.lastId() != m_savedLastStoryId)
        saveState();
    return m_stories.stories();
}

void DemoService::scriptStories(const QList<StoryStream::Story> &newestFirst)
{
    // The input is newest first but the list is held oldest first, like the generated one, hence
    // the reverse iterators.
    m_script.emplace(newestFirst.crbegin(), newestFirst.crend());
}

QuoteBoard::Quote DemoService::quote(const QString &ticker) const
{
    return m_quotes.quote(ticker, now());
}

QString DemoService::clientId()
{
    return QStringLiteral(MORVANTIDE_DEMO_CLIENT_ID);
}

QString DemoService::demoEmail()
{
    return QStringLiteral("demo@morvantide.test");
}

QString DemoService::freeEmail()
{
    return QStringLiteral("free@morvantide.test");
}

void DemoService::addIdentity(DemoIdentity identity)
{
    // identity is the method's own copy, so trimming its follows leaves the caller's untouched.
    identity.account.followedCompanyIds.removeIf(
        [this](int id) { return !followable(m_companies, id); });
    m_identityProvider->addIdentity(identity);
}

bool DemoService::setFollows(const QString &email, const QList<int> &companyIds)
{
    // Order is kept and repeats are dropped: 5, 5, 9 becomes 5, 9 when both can be followed.
    QList<int> followed;
    for (const int id : companyIds) {
        if (followable(m_companies, id) && !followed.contains(id))
            followed.append(id);
    }
    return m_identityProvider->setFollows(email, followed);
}

QString DemoService::issueIdToken(const QString &email)
{
    return m_identityProvider->issue(email).first;
}

std::optional<DemoAccount> DemoService::accountForToken(const QString &token) const
{
    if (token.isEmpty())
        return std::nullopt;
    return m_identityProvider->validate(token);
}

void DemoService::pauseFeed(std::chrono::seconds duration, const QString &email)
{
    // A new pause replaces the earlier one under the same key, even a longer one: 60 seconds
    // followed at once by 10 leaves 10. The pause for everyone has the empty key and so exists
    // beside those of single accounts.
    m_pausedUntil.insert(email.toLower(), now().addSecs(duration.count()));
}

void DemoService::pauseFeedEvery(const QString &email, std::chrono::seconds period,
                                 std::chrono::seconds duration)
{
    // Periods are counted from this moment. The duration is capped at the period, which makes the
    // pause permanent at most. The period must not be zero, because pauseRemaining() divides by
    // it.
    m_recurringPauses.insert(email.toLower(), {now(), period, std::min(duration, period)});
}

void DemoService::clearPause()
{
    m_pausedUntil.clear();
    m_recurringPauses.clear();
}

int DemoService::pauseRemaining(const QString &email) const
{
    const QDateTime current = now();
    qint64 remainingMs = 0;
    // Looks at the pause for everyone and at the account's own; the longer one wins. An expired
    // pause gives a negative time, which the maximum with 0 discards.
    for (const QString &key : {QString(), email.toLower()}) {
        const auto until = m_pausedUntil.constFind(key);
        if (until != m_pausedUntil.cend())
            remainingMs = std::max(remainingMs, current.msecsTo(*until));
    }
    if (const auto recurring = m_recurringPauses.constFind(email.toLower());
        !email.isEmpty() && recurring != m_recurringPauses.cend()) {
        // Each period ends with the pause: [period - duration, period) of every period.
        const qint64 periodMs = std::chrono::milliseconds(recurring->period).count();
        // With a period of 60 s and a duration of 10 s, 115 s after the start is 55,000 ms into
        // the second period. The pause began at 50,000, so 5,000 ms remain.
        const qint64 intoPeriod = recurring->start.msecsTo(current) % periodMs;
        const qint64 pauseStartsAt =
            periodMs - std::chrono::milliseconds(recurring->duration).count();
        if (intoPeriod >= pauseStartsAt)
            remainingMs = std::max(remainingMs, periodMs - intoPeriod);
    }
    // Rounds up, so that 0 means no pause at all: 1 ms left gives 1, and 5,001 ms gives 6.
    return int((remainingMs + 999) / 1000);
}

void DemoService::addFault(const DemoFault &fault)
{
    m_faults.add(fault);
}

// The fault's number means something different for each kind: a status here, milliseconds for
// Delay and Drip, a body size for Oversized.
void DemoService::forceStatus(int status, int count, const QString &pathPrefix)
{
    addFault({DemoFault::Kind::Status, status, count, pathPrefix});
}

void DemoService::forceDelay(int milliseconds, int count, const QString &pathPrefix)
{
    addFault({DemoFault::Kind::Delay, milliseconds, count, pathPrefix});
}

// The number is set to 0, which suits kinds that need none, such as Malformed, Truncated or Stall.
void DemoService::forceFault(DemoFault::Kind kind, int count, const QString &pathPrefix)
{
    addFault({kind, 0, count, pathPrefix});
}

void DemoService::forceOversized(int bytes, int count, const QString &pathPrefix)
{
    addFault({DemoFault::Kind::Oversized, bytes, count, pathPrefix});
}

void DemoService::forceDrip(int milliseconds, int count, const QString &pathPrefix)
{
    addFault({DemoFault::Kind::Drip, milliseconds, count, pathPrefix});
}

void DemoService::forceBody(const QByteArray &contentType, const QByteArray &body, int count,
                            const QString &pathPrefix)
{
    DemoFault fault{DemoFault::Kind::Replace, 0, count, pathPrefix};
    fault.contentType = contentType;
    fault.body = body;
    addFault(fault);
}

void DemoService::forceHeader(const QByteArray &name, const QByteArray &value, int count,
                              const QString &pathPrefix)
{
    DemoFault fault{DemoFault::Kind::ExtraHeader, 0, count, pathPrefix};
    fault.header = {name, value};
    addFault(fault);
}

void DemoService::forceRedirect(const QUrl &target, int status, int count,
                                const QString &pathPrefix)
{
    DemoFault fault{DemoFault::Kind::Redirect, status, count, pathPrefix};
    fault.target = target.toString(QUrl::FullyEncoded);
    addFault(fault);
}

void DemoService::clearFaults()
{
    m_faults.clear();
    // The list is emptied before anything is delivered, so the loop runs over its own copy. The
    // held answers were shaped when their requests arrived and go out unchanged; entries whose
    // socket is gone are skipped.
    const auto stalled = std::exchange(m_stalled, {});
    for (const auto &[socket, delivery] : stalled) {
        if (socket)
            deliver(socket, delivery);
    }
}

void DemoService::setListening(bool listening)
{
    const QList<QTcpServer *> servers = m_server->servers();
    if (listening) {
        for (QTcpServer *server : servers) {
            if (!server->isListening())
                server->listen(QHostAddress::LocalHost, m_port);
        }
        return;
    }
    for (QTcpServer *server : servers)
        server->close();
    // Connections kept alive by clients go too, as they would with the process.
    for (QTcpSocket *socket : m_server->findChildren<QTcpSocket *>())
        socket->abort();
}

bool DemoService::isListening() const
{
    const QList<QTcpServer *> servers = m_server->servers();
    return !servers.isEmpty() && servers.first()->isListening();
}

int DemoService::stalledRequests() const
{
    // Entries whose socket object was destroyed stay in the list until clearFaults(), so they have
    // to be left out of the count.
    return int(std::count_if(m_stalled.cbegin(), m_stalled.cend(),
                             [](const auto &entry) { return !entry.first.isNull(); }));
}

void DemoService::clearRequests()
{
    m_requests.clear();
}

void DemoService::reset()
{
    // Requests held by a stall are answered here, before the rest is reset. Scripted stories, the
    // clock offset and the story interval stay as they are.
    clearFaults();
    clearPause();
    clearRequests();
    m_pauseHeaderName = "x-feed-paused";
    m_identityProvider->reset();
    m_hostedPages->reset();
}

void DemoService::handle(const DemoRequest &request, QTcpSocket *socket)
{
    bool pathKnown = false;
    const Route *route = m_router.match(request, &pathKnown);
    // Handled before the log and the faults, so a forced fault can never block the call that would
    // clear it.
    if (route && route->control) {
        // The control surface is for the local test harness only.
        const DemoResponse response = socket->peerAddress().isLoopback()
                                          ? route->handler(request)
                                          : DemoResponse::error(403, "forbidden");
        deliver(socket, {response.toWire(), false});
        return;
    }

    // Logged before any fault applies, so requests that are then stalled, dropped or redirected
    // are in the log too.
    m_requests.append(request);
    Q_EMIT requestReceived(request);

    // A delay and one other fault can hit the same answer: a 500 ms delay with a forced 503 sends
    // the 503 after 500 ms.
    const FaultPlan::Applied applied = m_faults.take(request.path);
    const bool redirects = applied.fault && applied.fault->kind == DemoFault::Kind::Redirect;
    // A redirect skips the route's handler. Under the other faults the handler still runs, with
    // its side effects, even when its answer is then replaced.
    Delivery delivery =
        shape(redirects ? redirect(request, *applied.fault) : answer(request, route, pathKnown),
              applied.fault);
    if (request.header("Connection").compare("close", Qt::CaseInsensitive) == 0)
        delivery.closeAfter = true;

    // A stall takes precedence over a delay taken with it; the finished answer waits for
    // clearFaults().
    if (applied.fault && applied.fault->kind == DemoFault::Kind::Stall) {
        m_stalled.append({QPointer<QTcpSocket>(socket), delivery});
    } else if (applied.delayMs > 0) {
        // The client may disconnect during the wait, so the socket is held by a QPointer and
        // checked. With this as context, the timer does not fire after the service is destroyed.
        QTimer::singleShot(applied.delayMs, this,
                           [socket = QPointer<QTcpSocket>(socket), delivery] {
                               if (socket)
                                   deliver(socket, delivery);
                           });
    } else {
        deliver(socket, delivery);
    }
}

DemoResponse DemoService::answer(const DemoRequest &request, const Route *route,
                                 bool pathKnown) const
{
    if (route)
        return route->handler(request);
    // pathKnown separates a path that exists but not for this request from one that does not
    // exist.
    return pathKnown ? DemoResponse::error(405, "method not allowed")
                     : DemoResponse::error(404, "not found");
}

DemoResponse DemoService::redirect(const DemoRequest &request, const DemoFault &fault)
{
    QUrl location(fault.target);
    // The slash keeps base and path apart: a target path of "/base" and a request path of "feed"
    // give "/base/feed". The query is taken from the request and replaces the target's own.
    QString path = location.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    location.setPath(path + request.path);
    QUrlQuery query;
    query.setQueryItems(request.query);
    location.setQuery(query);
    DemoResponse response = DemoResponse::error(fault.value, "moved to " + location.toEncoded());
    response.setHeader("Location", location.toEncoded());
    return response;
}

DemoService::Delivery DemoService::shape(const DemoResponse &response,
                                         const std::optional<DemoFault> &fault)
{
    if (!fault)
        return {response.toWire(), false};

    DemoResponse changed = response;
    switch (fault->kind) {
    case DemoFault::Kind::Status:
        changed =
            DemoResponse::error(fault->value, "forced status " + QByteArray::number(fault->value));
        break;
    case DemoFault::Kind::Malformed:
        // Only the body changes, so the answer keeps its status and headers, including the content
        // type it no longer matches.
        changed.body = "<html>oops</html>";
        break;
    case DemoFault::Kind::WrongShape: {
        // In an array, each id turns from a number into a string, 17 into "17", and a missing one
        // into "0". Other bodies, including those that are not JSON, become a single object with a
        // string id.
        const QJsonDocument document = QJsonDocument::fromJson(response.body);
        if (document.isArray()) {
            QJsonArray stories;
            for (const QJsonValue &value : document.array()) {
                QJsonObject story = value.toObject();
                story.insert(QStringLiteral("id"), QString::number(story.value(u"id").toInt()));
                stories.append(story);
            }
            changed = DemoResponse::json(QJsonDocument(stories), response.status);
        } else {
            changed = DemoResponse::json(
                QJsonDocument(QJsonObject{{QStringLiteral("id"), QStringLiteral("17")}}),
                response.status);
        }
        break;
    }
    case DemoFault::Kind::Truncated:
        // Content-Length is computed from the shortened body, so a 100-byte body arrives as a
        // complete answer of 50 bytes. DropInBody instead announces 100, sends 50 and closes.
        changed.body.truncate(changed.body.size() / 2);
        break;
    case DemoFault::Kind::DropInHeaders: {
        const QByteArray head = response.headBytes(response.body.size());
        return {head.left(head.size() / 2), true};
    }
    case DemoFault::Kind::DropInBody:
        return {response.headBytes(response.body.size()) +
                    response.body.left(response.body.size() / 2),
                true};
    case DemoFault::Kind::Oversized:
        // JSON allows trailing spaces, so a padded document still parses. A 200-byte body forced
        // to 1,000 gets 800 spaces; one already larger is sent as it is.
        if (fault->value > changed.body.size())
            changed.body.append(QByteArray(fault->value - changed.body.size(), ' '));
        break;
    case DemoFault::Kind::Drip:
        // The headers go at once and the body drips. The wait is at least 1 ms, since a timer at 0
        // would fire on every pass of the event loop.
        return {response.toWire(), false, response.headBytes(response.body.size()).size(),
                std::max(1, fault->value)};
    case DemoFault::Kind::Replace:
        changed = DemoResponse::bytes(fault->contentType, fault->body, response.status);
        break;
    case DemoFault::Kind::ExtraHeader:
        // Appended directly, so a header of the same name already in the list stays beside it.
        changed.headers.append(fault->header);
        break;
    // These leave the content alone: handle() does the waiting and holding, and has already built
    // the redirect.
    case DemoFault::Kind::Delay:
    case DemoFault::Kind::Stall:
    case DemoFault::Kind::Redirect:
        break;
    }
    return {changed.toWire(), false};
}

void DemoService::deliver(QTcpSocket *socket, const Delivery &delivery)
{
    // The default of -1 means no drip, while 0 or more gives the number of bytes to send first.
    if (delivery.atOnce >= 0) {
        socket->write(delivery.bytes.left(delivery.atOnce));
        // As a child of the socket, the timer is destroyed with it, so a disconnect ends the drip.
        auto *drip = new QTimer(socket);
        // Shared because the lambda's own captures are const, while the count must grow from tick
        // to tick.
        auto sent = std::make_shared<qsizetype>(delivery.atOnce);
        QObject::connect(drip, &QTimer::timeout, socket, [socket, drip, sent, delivery] {
            // The end is noticed one tick after the last byte: a 30-byte body takes 30 ticks, and
            // the 31st stops the timer and closes if asked.
            if (*sent >= delivery.bytes.size()) {
                drip->stop();
                drip->deleteLater();
                if (delivery.closeAfter)
                    socket->disconnectFromHost();
                return;
            }
            socket->write(delivery.bytes.mid(*sent, 1));
            ++*sent;
        });
        drip->start(delivery.dripMs);
        return;
    }
    socket->write(delivery.bytes);
    // disconnectFromHost() waits for written data to be sent before it closes, so the bytes above
    // still go out.
    if (delivery.closeAfter)
        socket->disconnectFromHost();
}
