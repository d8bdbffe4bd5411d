#include "FeedStore.h"

#include "AlertPolicy.h"
#include "LogoImage.h"
#include "Notifier.h"
#include "Prefs.h"

#include "auth/Session.h"
#include "service/API.h"
#include "service/Bundle.h"
#include "service/Clock.h"
#include "service/Error.h"

#include <QPointer>
#include <QSet>
#include <QSettings>
#include <algorithm>
#include <utility>

using namespace std::chrono_literals;

namespace {

// The publication rule: a field tells its observers only when an assignment really changes it.
template <typename T, typename Signal>
bool publish(FeedStore *store, T &field, T value, Signal changed)
{
    if (value == field) {
        return false;
    }
    field = std::move(value);
    Q_EMIT(store->*changed)();
    return true;
}

qint64 newestId(const QList<FeedItem> &items)
{
    qint64 newest = 0;
    for (const FeedItem &item : items) {
        newest = std::max(newest, item.id);
    }
    return newest;
}

} // namespace

FeedStore::FeedStore(Session *session, API *api, Clock *clock, Notifier *notifier,
                     QSettings *settings, QObject *parent)
    : QObject(parent), m_session(session), m_api(api), m_clock(clock), m_notifier(notifier),
      m_settings(settings), m_tab(Prefs::tab(*settings)),
      m_lastSeenId(Prefs::lastSeenId(*settings)),
      // Kept across restarts: a story that was considered for an alert in an earlier run (and
      // perhaps alerted) does not alert again when the app starts; what arrived while it was not
      // running lies above it.
      m_lastNotifiedId(Prefs::lastNotifiedId(*settings)), m_quotesAt(Clock::distantPast())
{
    m_needsSignIn = needsSignIn();
    m_noFollows = noFollows();
    connect(m_session, &Session::tokensChanged, this, &FeedStore::publishDerived);
    connect(m_session, &Session::loaded, this, &FeedStore::publishDerived);
    connect(m_notifier, &Notifier::activated, this,
            [this](const QString &, qint64 storyId) { Q_EMIT storyClicked(storyId); });
}

bool FeedStore::needsSignIn() const
{
    // Until the stored tokens have been read, nobody is known to be signed out: no sign-in
    // prompt flashes up for a user who is about to be signed in.
    return m_tab == FeedTab::following && m_session->isLoaded() && !m_session->isSignedIn();
}

bool FeedStore::noFollows() const
{
    // Only once the followed companies of the present user have been asked for: while they load
    // at start or after a sign-in, "follows nobody" would be a guess.
    return m_tab == FeedTab::following && m_session->isSignedIn() && followsKnown() &&
           m_follows.isEmpty();
}

bool FeedStore::followsKnown() const
{
    return m_followsOf == m_session->userGeneration();
}

QSet<qint64> FeedStore::followIds() const
{
    QSet<qint64> ids;
    for (const FollowedCompany &company : m_follows) {
        ids.insert(company.id);
    }
    return ids;
}

void FeedStore::publishDerived()
{
    publish(this, m_needsSignIn, needsSignIn(), &FeedStore::needsSignInChanged);
    publish(this, m_noFollows, noFollows(), &FeedStore::noFollowsChanged);
}

void FeedStore::setTab(FeedTab tab)
{
    if (publish(this, m_tab, tab, &FeedStore::tabChanged)) {
        publishDerived();
    }
    Prefs::setTab(*m_settings, tab);
    ++m_tabGeneration;
    setItems({});
    // Refreshes of the tab left behind no longer count: their pages will be dropped. The
    // refresh below updates the loading state.
    m_refreshes = 0;
    refresh();
}

void FeedStore::setItems(QList<FeedItem> items)
{
    // Stories compare field by field, so an identical page publishes nothing.
    publish(this, m_items, std::move(items), &FeedStore::itemsChanged);
}

void FeedStore::setFollows(QList<FollowedCompany> follows)
{
    // Whoever assigns the list states it for the user signed in now.
    m_followsOf = m_session->userGeneration();
    publish(this, m_follows, std::move(follows), &FeedStore::followsChanged);
    publishDerived();
}

void FeedStore::setError(std::optional<QString> error)
{
    publish(this, m_error, std::move(error), &FeedStore::errorChanged);
}

void FeedStore::setLoading(bool loading)
{
    publish(this, m_loading, loading, &FeedStore::loadingChanged);
}

quint64 FeedStore::beginRefresh()
{
    ++m_refreshes;
    updateLoading();
    return m_tabGeneration;
}

void FeedStore::endRefresh(quint64 tabGeneration)
{
    if (tabGeneration == m_tabGeneration) {
        --m_refreshes;
    }
    updateLoading();
}

void FeedStore::updateLoading()
{
    setLoading(m_refreshes > 0 && m_items.isEmpty());
}

void FeedStore::setPausedUntil(std::optional<QDateTime> pausedUntil)
{
    publish(this, m_pausedUntil, std::move(pausedUntil), &FeedStore::pausedUntilChanged);
}

void FeedStore::setUnseen(int unseen)
{
    publish(this, m_unseen, unseen, &FeedStore::unseenChanged);
}

void FeedStore::start()
{
    if (m_pollPhase != PollPhase::idle) {
        return;
    }
    m_pollPhase = PollPhase::passing;
    pollLoop(this);
}

void FeedStore::pollNow()
{
    switch (m_pollPhase) {
    case PollPhase::idle:
    case PollPhase::woken:
        return; // not polling yet, or the next pass begins already
    case PollPhase::passing:
        m_pollAgain = true;
        return;
    case PollPhase::waiting:
        m_pollPhase = PollPhase::woken;
        m_pollAlarm.ring();
        return;
    }
}

QCoro::Task<> FeedStore::pollLoop(QPointer<FeedStore> store)
{
    // Holds the store weakly: the loop ends once the store is gone.
    if (!store) {
        co_return;
    }
    // The first pass (the stored tokens' read, the account, then the feed) counts as one
    // refresh until the feed's own refresh has begun, so an empty list shows as loading
    // throughout instead of as empty.
    const quint64 firstPass = store->beginRefresh();
    co_await store->loadAccount();
    bool first = true;
    while (store) {
        store->m_pollPhase = PollPhase::passing;
        store->m_pollAgain = false;
        QCoro::Task<> refreshing = store->refresh(); // runs up to its first wait
        if (std::exchange(first, false)) {
            store->endRefresh(firstPass);
        }
        co_await std::move(refreshing);
        if (!store) {
            co_return;
        }
        // Asked to poll now while this pass ran (the network came back, the computer woke):
        // a pass that failed may have gone out before that, so the next one starts at once. A
        // pass that succeeded is as fresh as the ask wanted.
        if (store->m_pollAgain && store->m_error) {
            continue;
        }
        // Counted from the end of the refresh, so a slow answer stretches the cycle.
        store->m_pollPhase = PollPhase::waiting;
        co_await store->m_clock->sleep(PollInterval, &store->m_pollAlarm);
    }
}

QCoro::Task<> FeedStore::refresh()
{
    const QPointer<FeedStore> self(this);
    if (!m_session->isLoaded()) {
        // Whether the user is signed in is not known before the stored tokens have been read.
        const quint64 waiting = beginRefresh();
        co_await m_session->waitLoaded();
        if (!self) {
            co_return;
        }
        if (waiting != m_tabGeneration) {
            updateLoading();
            co_return; // the tab changed meanwhile, and its own refresh has started
        }
        --m_refreshes; // counted again below, without a change of the loading state between
    }
    if (needsSignIn() || noFollows()) {
        setItems({});
        updateLoading();
        co_return;
    }
    if (FeedTabs::filtersByFollows(m_tab) && !followsKnown()) {
        // The account is still loading (at start or after a sign-in); its loader refreshes the
        // feed once the followed companies are known.
        updateLoading();
        co_return;
    }
    const quint64 generation = beginRefresh();
    const quint64 user = m_session->userGeneration();

    std::optional<QList<qint64>> companyIds;
    if (FeedTabs::filtersByFollows(m_tab)) {
        QList<qint64> ids;
        for (const FollowedCompany &company : m_follows) {
            ids.append(company.id);
        }
        companyIds = ids;
    }

    std::optional<FeedPage> page;
    std::optional<QString> failure;
    try {
        page = co_await m_api->feed(FeedTabs::slug(m_tab), companyIds, PageSize);
    } catch (const Error &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self) {
        co_return;
    }

    if (generation != m_tabGeneration || user != m_session->userGeneration()) {
        // Asked for a tab no longer shown, or for a user who has signed out since.
        endRefresh(generation);
        co_return;
    }
    if (!page) {
        setError(failure);
        endRefresh(generation);
        co_return;
    }

    setPausedUntil(page->pausedSeconds >= 1
                       ? std::optional(m_clock->now().addSecs(page->pausedSeconds))
                       : std::nullopt);
    merge(page->items);
    setError(std::nullopt);
    if (m_quotesAt.msecsTo(m_clock->now()) > std::chrono::milliseconds(QuotesEvery).count()) {
        co_await loadQuotes();
        if (!self) {
            co_return;
        }
    }
    endRefresh(generation);
}

void FeedStore::merge(const QList<FeedItem> &page)
{
    // A page that names a story twice holds it once: the list and its rows go by id.
    QList<FeedItem> fresh;
    fresh.reserve(std::min<qsizetype>(page.size(), PageSize));
    QSet<qint64> ids;
    for (const FeedItem &item : page) {
        // No more than the page the client asks for, whatever the service sends.
        if (fresh.size() == PageSize) {
            break;
        }
        if (!ids.contains(item.id)) {
            ids.insert(item.id);
            fresh.append(item);
        }
    }

    const QDateTime now = m_clock->now();
    // A list that replaces an empty one (launch, tab change, sign-in) is not news: its stories
    // never count as fresh.
    const QDateTime stamp = m_items.isEmpty() ? Clock::distantPast() : now;
    for (const FeedItem &item : fresh) {
        if (!m_arrivedAt.contains(item.id)) {
            m_arrivedAt.insert(item.id, stamp);
            Q_EMIT arrivedAtChanged();
        }
    }

    setItems(fresh);
    forgetArrivals(now);
    forgetLogoFailures();
    const qint64 newest = newestId(m_items);
    if (m_lastSeenId == 0) {
        markSeen();
    }

    int unseen = 0;
    QList<FeedItem> toNotify;
    for (const FeedItem &item : std::as_const(m_items)) {
        if (item.id > m_lastSeenId) {
            ++unseen;
            if (item.id > m_lastNotifiedId) {
                toNotify.append(item);
            }
        }
    }
    setUnseen(unseen);
    notify(toNotify);
    if (newest > m_lastNotifiedId) {
        m_lastNotifiedId = newest;
        Prefs::setLastNotifiedId(*m_settings, m_lastNotifiedId);
    }
}

void FeedStore::forgetArrivals(const QDateTime &now)
{
    // Only the listed stories need their arrival, and those that left the list while still
    // fresh (back within the mark's time, they keep it). Anything else would pile up over a
    // client's days of polling.
    if (m_arrivedAt.size() <= m_items.size()) {
        return;
    }
    QSet<qint64> listed;
    listed.reserve(m_items.size());
    for (const FeedItem &item : std::as_const(m_items)) {
        listed.insert(item.id);
    }
    const qint64 freshMs = std::chrono::milliseconds(FreshFor).count();
    m_arrivedAt.removeIf([&](const QHash<qint64, QDateTime>::iterator it) {
        return !listed.contains(it.key()) && it.value().msecsTo(now) >= freshMs;
    });
}

void FeedStore::forgetLogoFailures()
{
    // A company that comes back later is tried afresh.
    if (m_logoFailures.isEmpty()) {
        return;
    }
    QSet<qint64> listed;
    for (const FeedItem &item : std::as_const(m_items)) {
        for (const FeedCompany &company : item.companies) {
            listed.insert(company.id);
        }
    }
    m_logoFailures.removeIf(
        [&](const QHash<qint64, LogoFailure>::iterator it) { return !listed.contains(it.key()); });
}

void FeedStore::notify(const QList<FeedItem> &stories)
{
    if (!Prefs::notify(*m_settings)) {
        return;
    }
    if (!Bundle::identifier()) {
        return;
    }
    for (const Alert &alert : AlertPolicy::select(stories, followIds())) {
        m_notifier->post(alert);
    }
}

void FeedStore::markSeen()
{
    m_lastSeenId = std::max(m_lastSeenId, newestId(m_items));
    Prefs::setLastSeenId(*m_settings, m_lastSeenId);
    setUnseen(0);
}

bool FeedStore::isFresh(const FeedItem &item, const QDateTime &now) const
{
    const auto arrived = m_arrivedAt.constFind(item.id);
    if (arrived == m_arrivedAt.cend()) {
        return false;
    }
    return arrived->msecsTo(now) < std::chrono::milliseconds(FreshFor).count();
}

void FeedStore::signedInChanged()
{
    reloadAfterSignIn();
}

QCoro::Task<> FeedStore::reloadAfterSignIn()
{
    co_await loadAccount();
    setItems({});
    co_await refresh();
}

QCoro::Task<> FeedStore::loadAccount()
{
    const QPointer<FeedStore> self(this);
    if (!m_session->isLoaded()) {
        // A returning user is signed in only once the stored tokens have been read.
        co_await m_session->waitLoaded();
        if (!self) {
            co_return;
        }
    }
    if (!m_session->isSignedIn()) {
        setFollows({});
        co_return;
    }
    // Answers that come after a sign-out or a sign-in as someone else belong to a user who is
    // gone: they are dropped, as a late renewal and a late page are.
    const quint64 user = m_session->userGeneration();
    const auto stillTheUser = [&] { return self && m_session->userGeneration() == user; };

    std::optional<Me> me;
    try {
        me = co_await m_api->me();
    } catch (const std::exception &) {
        me.reset();
    }
    if (!stillTheUser()) {
        co_return;
    }
    m_session->setMe(std::move(me));

    std::optional<QList<FollowedCompany>> follows;
    try {
        follows = co_await m_api->follows();
    } catch (const std::exception &) {
        // The old list stays; side requests fail silently.
    }
    if (!stillTheUser()) {
        co_return;
    }
    if (follows) {
        setFollows(std::move(*follows));
    }
    // Asked for, whatever the answer: a failed request leaves the old list standing as known.
    m_followsOf = user;
    publishDerived();
}

QStringList FeedStore::quoteSymbols(const QList<FeedItem> &items)
{
    QStringList symbols;
    for (qsizetype i = 0; i < items.size() && i < QuoteStories; ++i) {
        symbols += items[i].tickers().mid(0, TickersPerStory);
    }
    symbols.sort(Qt::CaseSensitive);
    symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
    return symbols;
}

QCoro::Task<> FeedStore::loadQuotes()
{
    const QStringList symbols = quoteSymbols(m_items);
    if (symbols.isEmpty()) {
        if (!m_quotes.isEmpty()) {
            m_quotes.clear();
            Q_EMIT quotesChanged();
        }
        co_return;
    }
    // Only the quotes of tickers listed now are kept: the others would pile up over days.
    QHash<QString, Quote> quotes;
    for (const QString &symbol : symbols) {
        if (const auto kept = m_quotes.constFind(symbol); kept != m_quotes.cend()) {
            quotes.insert(symbol, *kept);
        }
    }
    for (qsizetype start = 0; start < symbols.size(); start += TickersPerRequest) {
        try {
            const QList<Quote> answer =
                co_await m_api->quotes(symbols.mid(start, TickersPerRequest));
            for (const Quote &quote : answer) {
                quotes.insert(quote.ticker, quote);
            }
        } catch (const std::exception &) {
            // A failed group is skipped; the others still count.
        }
    }
    m_quotes = std::move(quotes);
    Q_EMIT quotesChanged();
    m_quotesAt = m_clock->now();
}

std::optional<QImage> FeedStore::logo(const FeedCompany &company)
{
    if (const QImage *image = m_logos.object(company.id)) {
        return *image;
    }
    if (m_logoLoading.contains(company.id)) {
        return std::nullopt;
    }
    if (const auto failed = m_logoFailures.constFind(company.id);
        failed != m_logoFailures.cend() && m_clock->now() < failed->retryAt) {
        return std::nullopt;
    }
    m_logoLoading.insert(company.id);
    loadLogo(company);
    return std::nullopt;
}

QCoro::Task<> FeedStore::loadLogo(FeedCompany company)
{
    const QPointer<FeedStore> self(this);
    const std::optional<QByteArray> bytes = co_await m_api->logo(company, LogoSize);
    if (!self) {
        co_return;
    }
    m_logoLoading.remove(company.id);
    // Not an image, not PNG or JPEG, or far larger than a logo: tried again later, as a failed
    // download is.
    std::optional<QImage> image = bytes ? LogoImage::decode(*bytes, m_logoSide) : std::nullopt;
    if (!image) {
        LogoFailure &failure = m_logoFailures[company.id];
        const std::chrono::seconds wait = std::min<std::chrono::seconds>(
            LogoRetryAfter * (1 << std::min(failure.times, 16)), LogoRetryAtMost);
        ++failure.times;
        failure.retryAt = m_clock->now().addSecs(wait.count());
        co_return;
    }
    m_logoFailures.remove(company.id);
    m_logos.insert(company.id, new QImage(std::move(*image)));
    Q_EMIT logosChanged();
}
