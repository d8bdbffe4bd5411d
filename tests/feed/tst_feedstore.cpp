// The feed store against the demo service over loopback, wired as the application wires it
// (tests/support/StoreRig.h), with a manual clock, throwaway settings and a private bus carrying
// a real notification server (dunst) and a real keyring (with-session-bus.sh with
// WITH_NOTIFICATIONS=1). The session's stored tokens live in memory unless a test is about the
// keyring's part in the start-up; either way they are read asynchronously, as the keyring does.

#include "feed/AlertPolicy.h"
#include "feed/DBusNotifier.h"
#include "feed/FeedStore.h"

#include "NotificationServerProbe.h"
#include "StoreRig.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Like the application's, each store lives to the end of the process: its poll loop and its
// requests may still be running when a test ends, so nothing of a rig is ever torn down.
StoreRig &newRig(StoreLaunch launch = {})
{
    return *new StoreRig(QDBusConnection::sessionBus(), std::move(launch));
}

// A launch that finds preferences and, when given, a stored sign-in of account.
StoreLaunch launchWith(QVariantMap preferences, std::optional<DemoAccount> account = {})
{
    StoreLaunch launch;
    launch.preferences = std::move(preferences);
    launch.storedAccount = std::move(account);
    return launch;
}

// A demo account following the given companies.
DemoAccount reader(QList<int> follows, bool paid = true)
{
    return DemoAccount{u"reader@morvantide.test"_s, paid ? u"pro"_s : QString(), paid,
                       std::move(follows)};
}

// The newest stories of the "everything" feed, as the service sends them to every rig.
QList<FeedItem> everythingPage()
{
    StoreRig &rig = newRig();
    return QCoro::waitFor(rig.api.feed(u"all-insights"_s, std::nullopt, FeedStore::PageSize)).items;
}

// A company as a scripted story names it: ticker and name, no website.
DemoCompany company(int id, const QString &ticker)
{
    return DemoCompany{id, QJsonValue(ticker), QJsonValue(ticker + u" Holdings"_s), QJsonValue()};
}

// A story with a given id about the given companies.
StoryStream::Story story(int id, const QList<DemoCompany> &companies = {})
{
    return StoryStream::story(id, u"Story %1"_s.arg(id), TestDemoService::startTime(), companies);
}

QList<int> companiesOf(const QList<FeedItem> &items)
{
    QList<int> ids;
    for (const FeedItem &item : items) {
        for (const FeedCompany &company : item.companies) {
            // A followed company always has a ticker.
            if (company.ticker && !company.ticker->isEmpty() && company.name &&
                !ids.contains(int(company.id))) {
                ids.append(int(company.id));
            }
        }
    }
    return ids;
}

QList<qint64> idsOf(const QList<FollowedCompany> &follows)
{
    QList<qint64> ids;
    for (const FollowedCompany &company : follows) {
        ids.append(company.id);
    }
    return ids;
}

} // namespace

class TestFeedStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void firstLaunch();
    void returningUser_data();
    void returningUser();
    void noFollowsOnlyOnceFollowsAreKnown();
    void followingTab_data();
    void followingTab();
    void tabChangeEmptiesAndDropsLatePage();
    void loadingEndsWithDroppedPage_data();
    void loadingEndsWithDroppedPage();
    void loadingWithOverlappingRefreshes();
    void pause();
    void networkDownKeepsListAndPolling();
    void identicalPagePublishesNothing();
    void alerts_data();
    void alerts();
    void noAlertsWhenSwitchedOffOrFollowingNobody_data();
    void noAlertsWhenSwitchedOffOrFollowingNobody();
    void alertClickReachesStore();
    void markSeen();
    void freshness();
    void arrivalsOfStoriesGoneFromTheListAreForgotten();
    void quoteSymbols_data();
    void quoteSymbols();
    void quotesCadence();
    void quotesInGroups();
    void noQuotesWithoutTickers();
    void account();
    void lateAccountAnswersAreDropped_data();
    void lateAccountAnswersAreDropped();
    void latePageOfAnotherUserIsDropped();
    void logos();
    void failedLogosTriedAgain_data();
    void failedLogosTriedAgain();
    void logosKeptAreBounded();

private:
    NotificationServerProbe m_probe;
};

void TestFeedStore::init()
{
    if (!NotificationServerProbe::serverExpected()) {
        QSKIP("needs the notification server of with-session-bus.sh (WITH_NOTIFICATIONS=1)");
    }
    m_probe.closeAll();
}

void TestFeedStore::firstLaunch()
{
    StoreRig &rig = newRig();
    FeedStore &store = rig.store;
    QCOMPARE(store.tab(), FeedTab::everything);
    store.start();
    QTRY_VERIFY(!store.items().isEmpty());
    QTRY_VERIFY(!store.loading());

    qint64 newest = 0;
    for (const FeedItem &item : store.items()) {
        QCOMPARE(store.arrivedAt().value(item.id), Clock::distantPast());
        QVERIFY(!store.isFresh(item, rig.clock.now()));
        newest = std::max(newest, item.id);
    }
    QCOMPARE(rig.settings.value(u"lastSeenId"_s).toLongLong(), newest);
    QCOMPARE(store.unseen(), 0);
    QCOMPARE(store.error(), std::nullopt);
    QTest::qWait(300); // alerts would be on screen by now
    QCOMPARE(m_probe.displayed(), 0);
}

void TestFeedStore::returningUser_data()
{
    QTest::addColumn<bool>("keyring");
    QTest::addColumn<bool>("signedIn");

    QTest::newRow("signed in, secrets answering after 50 ms") << false << true;
    QTest::newRow("signed in, desktop keyring") << true << true;
    QTest::newRow("signed out, secrets answering after 50 ms") << false << false;
    QTest::newRow("signed out, desktop keyring") << true << false;
}

void TestFeedStore::returningUser()
{
    QFETCH(bool, keyring);
    QFETCH(bool, signedIn);

    // "My stocks" was on screen at the last run, which saw everything up to story 100.
    StoreLaunch launch = launchWith({{u"tab"_s, u"following"_s}, {u"lastSeenId"_s, 100}});
    if (signedIn) {
        launch.storedAccount = reader({1, 2, 3});
    }
    if (keyring) {
        launch.keyringKey = u"returning-user-%1"_s.arg(QString::number(signedIn));
    } else {
        launch.secretsDelay = 50ms;
    }
    StoreRig &rig = newRig(launch);
    rig.demo.service().scriptStories(
        {story(105, {company(1, u"ACME"_s)}), story(104, {company(2, u"BETA"_s)}),
         story(103, {company(3, u"GAMA"_s)}), story(99, {company(1, u"ACME"_s)})});
    FeedStore &store = rig.store;
    QSignalSpy needsSignIn(&store, &FeedStore::needsSignInChanged);
    QSignalSpy noFollows(&store, &FeedStore::noFollowsChanged);

    // The application starts the store at launch, before the keyring has answered. Until it
    // has, nobody is asked to sign in: the first pass shows as loading.
    QVERIFY(!rig.session.isLoaded());
    store.start();
    QVERIFY(!store.needsSignIn());
    QVERIFY(store.loading());
    QVERIFY(rig.loaded());

    if (!signedIn) {
        QTRY_VERIFY(store.needsSignIn());
        QTRY_COMPARE(rig.clock.sleepers(), 1); // the first pass is over
        QCOMPARE(needsSignIn.size(), 1);
        QVERIFY(!store.loading());
        QVERIFY(store.items().isEmpty());
        QVERIFY(rig.demo.service().requests().isEmpty());
        return;
    }
    // As if the tokens had been there at start: account, follows, then the followed feed.
    QTRY_COMPARE(store.items().size(), 4);
    QTRY_COMPARE(rig.clock.sleepers(), 1);
    QCOMPARE(rig.requests(u"api/auth/me"_s).size(), 1);
    QCOMPARE(rig.requests(u"api/settings/follows"_s).size(), 1);
    const QList<DemoRequest> feeds = rig.requests(u"api/feed/"_s);
    QCOMPARE(feeds.size(), 1);
    QCOMPARE(feeds[0].queryValue(u"companyIds"_s), u"1,2,3"_s);
    QCOMPARE(idsOf(store.follows()), QList<qint64>({1, 2, 3}));
    QVERIFY(rig.session.me().has_value());
    QCOMPARE(rig.session.me()->email, u"reader@morvantide.test"_s);
    QVERIFY(!store.needsSignIn());
    QVERIFY(!store.noFollows());
    QVERIFY(!store.loading());
    QCOMPARE(needsSignIn.size(), 0);
    QCOMPARE(store.unseen(), 3);
    // The stories newer than the last seen one about followed companies raise alerts.
    QTRY_COMPARE(m_probe.displayed(), 3);
}

void TestFeedStore::noFollowsOnlyOnceFollowsAreKnown()
{
    // A returning user who follows nobody, on "My stocks", with a slow answer to the follows
    // request: "No stocks yet" must not show before that answer says so, and no feed request
    // goes out for a list of companies not yet known.
    StoreLaunch launch = launchWith({{u"tab"_s, u"following"_s}}, reader({}));
    launch.secretsDelay = std::chrono::milliseconds(50);
    StoreRig &rig = newRig(launch);
    rig.demo.service().forceDelay(400, 1, u"api/settings/follows"_s);
    FeedStore &store = rig.store;
    QSignalSpy noFollows(&store, &FeedStore::noFollowsChanged);
    store.start();
    QVERIFY(rig.loaded());
    QTRY_COMPARE(rig.requests(u"api/settings/follows"_s).size(), 1);
    QVERIFY(!store.noFollows());
    QVERIFY(store.loading());
    QCOMPARE(noFollows.size(), 0);

    QTRY_VERIFY(store.noFollows());
    QCOMPARE(noFollows.size(), 1);
    QTRY_COMPARE(rig.clock.sleepers(), 1); // the first pass is over
    QVERIFY(!store.loading());
    QVERIFY(rig.requests(u"api/feed/"_s).isEmpty());

    // Switching to "My stocks" while a new user's follows load asks for no feed either.
    store.setTab(FeedTab::everything);
    QTRY_COMPARE(rig.requests(u"api/feed/"_s).size(), 1);
    rig.demo.service().forceDelay(400, 1, u"api/settings/follows"_s);
    rig.session.signOut();
    rig.signIn(reader({1, 2}));
    store.signedInChanged();
    store.setTab(FeedTab::following);
    QVERIFY(!store.noFollows());
    QTRY_COMPARE(idsOf(store.follows()), QList<qint64>({1, 2}));
    QTRY_COMPARE(rig.requests(u"api/feed/"_s).size(), 2);
    QCOMPARE(rig.requests(u"api/feed/"_s).last().queryValue(u"companyIds"_s), u"1,2"_s);
    QCOMPARE(noFollows.size(), 2); // true once, then false again on leaving the tab
}

void TestFeedStore::followingTab_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QList<int>>("follows");
    QTest::addColumn<bool>("needsSignIn");
    QTest::addColumn<bool>("noFollows");

    QTest::newRow("signed out") << false << QList<int>{} << true << false;
    QTest::newRow("following nobody") << true << QList<int>{} << false << true;
    QTest::newRow("following two") << true << QList<int>{12, 7} << false << false;
}

void TestFeedStore::followingTab()
{
    QFETCH(bool, signedIn);
    QFETCH(QList<int>, follows);
    QFETCH(bool, needsSignIn);
    QFETCH(bool, noFollows);

    StoreRig &rig = newRig(launchWith({{u"tab"_s, u"following"_s}},
                                      signedIn ? std::optional(reader(follows)) : std::nullopt));
    FeedStore &store = rig.store;
    QCOMPARE(store.tab(), FeedTab::following);
    QCoro::waitFor(store.loadAccount());
    QCOMPARE(store.needsSignIn(), needsSignIn);
    QCOMPARE(store.noFollows(), noFollows);
    rig.refresh();

    const QList<DemoRequest> feeds = rig.requests(u"api/feed/"_s);
    if (needsSignIn || noFollows) {
        QVERIFY(feeds.isEmpty());
        QVERIFY(store.items().isEmpty());
        QVERIFY(!store.loading());
    } else {
        QCOMPARE(feeds.size(), 1);
        QCOMPARE(feeds[0].queryValue(u"companyIds"_s), u"12,7"_s);
    }
}

void TestFeedStore::tabChangeEmptiesAndDropsLatePage()
{
    StoreRig &rig = newRig();
    FeedStore &store = rig.store;
    rig.refresh();
    QVERIFY(!store.items().isEmpty());

    // The next "everything" answer is late; the press-release page arrives first.
    rig.demo.service().forceDelay(400, 1, u"api/feed/all-insights"_s);
    store.setTab(FeedTab::everything);
    QVERIFY(store.items().isEmpty());
    QVERIFY(store.loading());
    store.setTab(FeedTab::prs); // leaves the slow request behind
    QVERIFY(store.items().isEmpty());
    QVERIFY(store.loading());
    QCOMPARE(rig.settings.value(u"tab"_s).toString(), u"prs"_s);
    QTRY_VERIFY(!store.loading());
    const QList<FeedItem> prs = store.items();
    QVERIFY(!prs.isEmpty());

    QSignalSpy itemsChanged(&store, &FeedStore::itemsChanged);
    QSignalSpy loadingChanged(&store, &FeedStore::loadingChanged);
    QTRY_COMPARE(rig.demo.service().stalledRequests(), 0);
    QTest::qWait(700); // the late page has arrived by now
    QCOMPARE(itemsChanged.size(), 0);
    QCOMPARE(loadingChanged.size(), 0);
    QCOMPARE(store.items(), prs);
}

void TestFeedStore::loadingEndsWithDroppedPage_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("the new tab needs a sign-in") << false;
    QTest::newRow("the new tab follows nobody") << true;
}

void TestFeedStore::loadingEndsWithDroppedPage()
{
    QFETCH(bool, signedIn);
    StoreRig &rig = newRig(launchWith({}, signedIn ? std::optional(reader({})) : std::nullopt));
    FeedStore &store = rig.store;
    QCoro::waitFor(store.loadAccount());

    // A slow refresh of "everything" with nothing on screen, then "My stocks", which asks
    // nothing: the slow page is dropped when it comes, and nothing is loading any more.
    rig.demo.service().forceDelay(400, 1, u"api/feed/"_s);
    auto slow = store.refresh();
    QVERIFY(store.loading());
    store.setTab(FeedTab::following);
    QCOMPARE(store.needsSignIn() || store.noFollows(), true);
    QCoro::waitFor(slow);
    QVERIFY(store.items().isEmpty());
    QVERIFY(!store.loading());
}

void TestFeedStore::loadingWithOverlappingRefreshes()
{
    StoreRig &rig = newRig();
    FeedStore &store = rig.store;
    QSignalSpy loadingChanged(&store, &FeedStore::loadingChanged);

    // Nothing on screen: a slow refresh, and beside it one that fails at once. A refresh is
    // still running with nothing shown, so the loading state stays until the slow page is in.
    rig.demo.service().forceFault(DemoFault::Kind::Stall, 1, u"api/feed/"_s);
    auto slow = store.refresh();
    QTRY_COMPARE(rig.demo.service().stalledRequests(), 1);
    rig.demo.service().forceStatus(503, 1, u"api/feed/"_s);
    rig.refresh();
    QVERIFY(store.error().has_value());
    QVERIFY(store.loading());
    rig.demo.service().clearFaults(); // answers the held request
    QCoro::waitFor(slow);
    QVERIFY(!store.items().isEmpty());
    QVERIFY(!store.loading());
    QCOMPARE(store.error(), std::nullopt);
    QCOMPARE(loadingChanged.size(), 2);

    // Refreshes over a shown list never raise it: a slow one, a failed one beside it, and a
    // page that comes back empty.
    loadingChanged.clear();
    rig.demo.service().forceDelay(300, 1, u"api/feed/"_s);
    auto overList = store.refresh();
    QTRY_COMPARE(rig.requests(u"api/feed/"_s).size(), 3);
    rig.demo.service().forceStatus(503, 1, u"api/feed/"_s);
    rig.refresh();
    QCoro::waitFor(overList);
    rig.demo.service().scriptStories({});
    rig.refresh();
    QVERIFY(store.items().isEmpty());
    QVERIFY(!store.loading());
    QCOMPARE(loadingChanged.size(), 0);
}

void TestFeedStore::pause()
{
    StoreRig &rig = newRig();
    FeedStore &store = rig.store;
    rig.demo.service().pauseFeed(600s);
    rig.refresh();
    QCOMPARE(store.pausedUntil(), rig.clock.now().addSecs(600));

    rig.demo.service().forceStatus(503, 1, u"api/feed/"_s);
    rig.refresh();
    QVERIFY(store.error().has_value());
    QCOMPARE(store.pausedUntil(), rig.clock.now().addSecs(600));

    rig.demo.service().clearPause();
    rig.refresh();
    QCOMPARE(store.pausedUntil(), std::nullopt);
    QCOMPARE(store.error(), std::nullopt);
}

void TestFeedStore::networkDownKeepsListAndPolling()
{
    StoreRig &rig = newRig();
    FeedStore &store = rig.store;
    store.start();
    QTRY_VERIFY(!store.items().isEmpty());
    QTRY_COMPARE(rig.clock.sleepers(), 1);
    const QList<FeedItem> shown = store.items();

    rig.demo.service().forceFault(DemoFault::Kind::DropInHeaders, DemoFault::UntilCleared,
                                  u"api/feed/"_s);
    for (int pass = 0; pass < 3; ++pass) {
        const auto before = rig.requests(u"api/feed/"_s).size();
        rig.clock.advance(15s);
        // The transfer library may resend a request whose connection dropped.
        QTRY_VERIFY(rig.requests(u"api/feed/"_s).size() > before);
        QTRY_COMPARE(store.error(), u"Can't reach Morvantide. Check your connection."_s);
        QCOMPARE(store.items(), shown);
        QTRY_COMPARE(rig.clock.sleepers(), 1);
    }
    rig.demo.service().clearFaults();
    rig.clock.advance(15s);
    QTRY_COMPARE(store.error(), std::nullopt);
    QTRY_COMPARE(rig.clock.sleepers(), 1);
}

void TestFeedStore::identicalPagePublishesNothing()
{
    StoreRig &rig = newRig(launchWith({}, reader(companiesOf(everythingPage()))));
    FeedStore &store = rig.store;
    QCoro::waitFor(store.loadAccount());
    rig.refresh();
    QTest::qWait(200);
    m_probe.closeAll();

    QSignalSpy items(&store, &FeedStore::itemsChanged);
    QSignalSpy arrivals(&store, &FeedStore::arrivedAtChanged);
    QSignalSpy unseen(&store, &FeedStore::unseenChanged);
    rig.refresh();
    QCOMPARE(items.size(), 0);
    QCOMPARE(arrivals.size(), 0);
    QCOMPARE(unseen.size(), 0);
    QTest::qWait(300);
    QCOMPARE(m_probe.displayed(), 0);
}

void TestFeedStore::alerts_data()
{
    // The page the service sends, newest first, with the last seen story 100; all about
    // followed companies. Expected: the unseen count and the alerts' titles in posting order.
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<int>("unseen");
    QTest::addColumn<QStringList>("titles");

    QTest::newRow("105, 104, 103, 99: three alerts")
        << QList<int>{105, 104, 103, 99} << 3
        << QStringList{u"ACME, BETA, GAMA"_s, u"BETA"_s, u"GAMA"_s};
    QTest::newRow("110 down to 103: three and a summary of five")
        << QList<int>{110, 109, 108, 107, 106, 105, 104, 103} << 8
        << QStringList{u"ACME"_s, u"BETA"_s, u"GAMA"_s, u"5 more stories on your stocks"_s};
    QTest::newRow("exactly four: three and a summary of one")
        << QList<int>{104, 103, 102, 101, 100, 98} << 4
        << QStringList{u"ACME"_s, u"BETA"_s, u"GAMA"_s, u"1 more stories on your stocks"_s};
}

void TestFeedStore::alerts()
{
    QFETCH(QList<int>, ids);
    QFETCH(int, unseen);
    QFETCH(QStringList, titles);

    StoreRig &rig = newRig(launchWith({{u"lastSeenId"_s, 100}}, reader({1, 2, 3})));
    const QList<DemoCompany> followed{company(1, u"ACME"_s), company(2, u"BETA"_s),
                                      company(3, u"GAMA"_s)};
    QList<StoryStream::Story> page;
    for (const int id : ids) {
        // Story 105 names four companies: its title carries the first three tickers.
        page.append(id == 105 ? story(id, followed + QList<DemoCompany>{company(4, u"DELT"_s)})
                              : story(id, {followed[page.size() % 3]}));
    }
    rig.demo.service().scriptStories(page);
    FeedStore &store = rig.store;
    store.start();
    QTRY_COMPARE(store.items().size(), ids.size());
    QCOMPARE(store.unseen(), unseen);

    QTRY_COMPARE(m_probe.displayed(), titles.size());
    QList<NotificationServerProbe::Shown> shown = m_probe.closeAll(); // newest first
    std::reverse(shown.begin(), shown.end());
    QCOMPARE(shown.size(), titles.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QCOMPARE(shown[i].summary, titles[i]);
        const bool summary = i == 3;
        QCOMPARE(shown[i].body, summary ? u"Open Morvantide in the system tray to read them."_s
                                        : DBusNotifier::bodyFor(u"Story %1"_s.arg(ids[i]), true));
    }

    // The same page again: nothing new to alert, the count stays.
    QTRY_COMPARE(rig.clock.sleepers(), 1);
    rig.clock.advance(15s);
    QTRY_COMPARE(rig.requests(u"api/feed/"_s).size(), 2);
    QTRY_COMPARE(rig.clock.sleepers(), 1);
    QCOMPARE(store.unseen(), unseen);
    QTest::qWait(300);
    QCOMPARE(m_probe.displayed(), 0);
}

void TestFeedStore::noAlertsWhenSwitchedOffOrFollowingNobody_data()
{
    QTest::addColumn<bool>("notify");
    QTest::addColumn<bool>("followPage");
    QTest::newRow("notify off") << false << true;
    QTest::newRow("following nobody") << true << false;
}

void TestFeedStore::noAlertsWhenSwitchedOffOrFollowingNobody()
{
    QFETCH(bool, notify);
    QFETCH(bool, followPage);
    const QList<FeedItem> page = everythingPage();
    StoreRig &rig = newRig(launchWith({{u"lastSeenId"_s, page[5].id}, {u"notify"_s, notify}},
                                      reader(followPage ? companiesOf(page) : QList<int>{})));
    FeedStore &store = rig.store;
    store.start();
    QTRY_COMPARE(store.items(), page);
    QCOMPARE(store.unseen(), 5);
    QCOMPARE(store.arrivedAt().value(page[0].id), Clock::distantPast());
    QTest::qWait(300);
    QCOMPARE(m_probe.displayed(), 0);
}

void TestFeedStore::alertClickReachesStore()
{
    const QList<FeedItem> page = everythingPage();
    StoreRig &rig = newRig(launchWith({{u"lastSeenId"_s, page[1].id}}, reader(companiesOf(page))));
    FeedStore &store = rig.store;
    QSignalSpy clicked(&store, &FeedStore::storyClicked);
    store.start();
    QTRY_COMPARE(m_probe.displayed(), 1);
    m_probe.invokeAction(0);
    QTRY_COMPARE(clicked.size(), 1);
    QCOMPARE(clicked[0][0].toLongLong(), page[0].id);
}

void TestFeedStore::markSeen()
{
    const QList<FeedItem> page = everythingPage();
    StoreRig &rig = newRig(launchWith({{u"lastSeenId"_s, page[4].id}}));
    FeedStore &store = rig.store;
    rig.refresh();
    QCOMPARE(store.unseen(), 4);

    store.markSeen();
    QCOMPARE(store.unseen(), 0);
    QCOMPARE(rig.settings.value(u"lastSeenId"_s).toLongLong(), page[0].id);

    // With an empty list: unchanged, still stored.
    rig.settings.setValue(u"lastSeenId"_s, 1);
    store.setTab(FeedTab::following); // signed out: the list stays empty
    QTRY_VERIFY(store.items().isEmpty());
    store.markSeen();
    QCOMPARE(store.unseen(), 0);
    QCOMPARE(rig.settings.value(u"lastSeenId"_s).toLongLong(), page[0].id);
}

void TestFeedStore::freshness()
{
    StoreRig &rig = newRig();
    FeedStore &store = rig.store;
    rig.refresh();
    store.setTab(FeedTab::everything);
    QTRY_VERIFY(!store.loading());
    for (const FeedItem &item : store.items()) {
        QVERIFY(!store.isFresh(item, rig.clock.now()));
    }

    rig.demo.service().addStories(1);
    rig.refresh();
    const FeedItem arrived = store.items().first();
    QCOMPARE(store.arrivedAt().value(arrived.id), rig.clock.now());
    QVERIFY(store.isFresh(arrived, rig.clock.now().addSecs(89)));
    QVERIFY(!store.isFresh(arrived, rig.clock.now().addSecs(90)));
    QCOMPARE(store.unseen(), 1);
}

void TestFeedStore::arrivalsOfStoriesGoneFromTheListAreForgotten()
{
    // A client that runs for weeks sees thousands of stories pass through its list: it keeps
    // the arrival of those still listed, and of those still fresh, and no others.
    StoreRig &rig = newRig();
    FeedStore &store = rig.store;
    store.setTab(FeedTab::everything);
    QTRY_VERIFY(!store.loading());
    QCOMPARE(store.items().size(), FeedStore::PageSize);
    for (int round = 0; round < 3; ++round) {
        rig.clock.advance(FeedStore::FreshFor + 1s);
        rig.demo.service().addStories(2);
        rig.refresh();
    }
    QCOMPARE(store.items().size(), FeedStore::PageSize);
    const FeedItem newest = store.items().first();
    QVERIFY(store.isFresh(newest, rig.clock.now()));
    for (auto it = store.arrivedAt().cbegin(); it != store.arrivedAt().cend(); ++it) {
        const bool listed = std::any_of(store.items().cbegin(), store.items().cend(),
                                        [&](const FeedItem &item) { return item.id == it.key(); });
        QVERIFY2(listed, qPrintable(u"arrival of story %1, no longer listed"_s.arg(it.key())));
    }
}

void TestFeedStore::quoteSymbols_data()
{
    QTest::addColumn<QList<QStringList>>("stories");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("sorted, without duplicates")
        << QList<QStringList>{{u"ACME"_s, u"BETA"_s}, {u"ACME"_s, u"ZED"_s}, {u"AAA"_s, u"BETA"_s}}
        << QStringList{u"AAA"_s, u"ACME"_s, u"BETA"_s, u"ZED"_s};
    QTest::newRow("three per story") << QList<QStringList>{{u"E"_s, u"D"_s, u"C"_s, u"B"_s, u"A"_s}}
                                     << QStringList{u"C"_s, u"D"_s, u"E"_s};
    QList<QStringList> fifty;
    QStringList forty;
    for (int i = 0; i < 50; ++i) {
        fifty.append(QStringList{u"T%1"_s.arg(i, 2, 10, QChar(u'0'))});
        if (i < 40) {
            forty.append(u"T%1"_s.arg(i, 2, 10, QChar(u'0')));
        }
    }
    QTest::newRow("first forty stories") << fifty << forty;
    QTest::newRow("no tickers") << QList<QStringList>{{}, {}} << QStringList{};
}

void TestFeedStore::quoteSymbols()
{
    QFETCH(QList<QStringList>, stories);
    QFETCH(QStringList, expected);
    QList<FeedItem> items;
    qint64 id = 1000;
    for (const QStringList &tickers : stories) {
        FeedItem item;
        item.id = id--;
        for (const QString &ticker : tickers) {
            item.companies.append(FeedCompany{id * 10 + item.companies.size(), ticker, {}, {}});
        }
        items.append(item);
    }
    QCOMPARE(FeedStore::quoteSymbols(items), expected);
}

void TestFeedStore::quotesCadence()
{
    StoreRig &rig = newRig();
    FeedStore &store = rig.store;
    rig.refresh();
    const QList<DemoRequest> first = rig.requests(u"api/quotes"_s);
    QCOMPARE(first.size(), 1);
    QCOMPARE(first[0].queryValue(u"tickers"_s).split(u','), FeedStore::quoteSymbols(store.items()));
    QVERIFY(!store.quotes().isEmpty());

    rig.clock.advance(60s);
    rig.refresh();
    QCOMPARE(rig.requests(u"api/quotes"_s).size(), 1); // exactly 60 s: not yet
    rig.clock.advance(1s);
    rig.refresh();
    QCOMPARE(rig.requests(u"api/quotes"_s).size(), 2);
}

void TestFeedStore::quotesInGroups()
{
    // 30 stories with three tickers each (90 symbols, listed against their sorted order), then
    // ten stories naming no company: the first 40 stories of the page.
    QList<StoryStream::Story> page;
    QStringList symbols;
    for (int i = 0; i < 30; ++i) {
        QList<DemoCompany> companies;
        for (int k = 0; k < 3; ++k) {
            const int n = 89 - (3 * i + k);
            companies.append(company(1000 + n, u"Q%1"_s.arg(n, 2, 10, QChar(u'0'))));
            symbols.append(companies.last().ticker.toString());
        }
        page.append(story(5000 - i, companies));
    }
    for (int i = 0; i < 10; ++i) {
        page.append(story(4000 - i));
    }
    symbols.sort();

    StoreRig &rig = newRig();
    rig.demo.service().scriptStories(page);
    // The second of the three requests fails.
    rig.demo.service().addFault({DemoFault::Kind::Status, 500, 1, u"api/quotes"_s, 1});
    FeedStore &store = rig.store;
    rig.refresh();
    QCOMPARE(store.error(), std::nullopt);

    const QList<DemoRequest> sent = rig.requests(u"api/quotes"_s);
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent[0].queryValue(u"tickers"_s).split(u','), symbols.mid(0, 40));
    QCOMPARE(sent[1].queryValue(u"tickers"_s).split(u','), symbols.mid(40, 40));
    QCOMPARE(sent[2].queryValue(u"tickers"_s).split(u','), symbols.mid(80));
    QCOMPARE(store.quotes().size(), 50);
    for (int n = 0; n < 90; ++n) {
        const QString symbol = u"Q%1"_s.arg(n, 2, 10, QChar(u'0'));
        QCOMPARE(store.quotes().contains(symbol), n < 40 || n >= 80);
    }

    // The refresh counted although a group failed: the next one is due after 60 seconds.
    rig.clock.advance(60s);
    rig.refresh();
    QCOMPARE(rig.requests(u"api/quotes"_s).size(), 3);
    rig.clock.advance(1s);
    rig.refresh();
    QCOMPARE(rig.requests(u"api/quotes"_s).size(), 6);
    QCOMPARE(store.quotes().size(), 90);
}

void TestFeedStore::noQuotesWithoutTickers()
{
    StoreRig &rig = newRig();
    rig.demo.service().scriptStories({story(302), story(301)});
    FeedStore &store = rig.store;
    rig.refresh();
    QVERIFY(rig.requests(u"api/quotes"_s).isEmpty());
    QVERIFY(store.quotes().isEmpty());

    // Nothing was asked, so the very next refresh with tickers on screen asks.
    rig.demo.service().scriptStories({story(303, {company(1, u"ACME"_s)}), story(302)});
    rig.refresh();
    const QList<DemoRequest> sent = rig.requests(u"api/quotes"_s);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].queryValue(u"tickers"_s), u"ACME"_s);
    QVERIFY(store.quotes().contains(u"ACME"_s));
}

void TestFeedStore::account()
{
    {
        StoreRig &rig = newRig();
        FeedStore &store = rig.store;
        store.setFollows({FollowedCompany{1, u"ACME"_s, u"Acme"_s}});
        QCoro::waitFor(store.loadAccount());
        QVERIFY(store.follows().isEmpty());
        QVERIFY(rig.demo.service().requests().isEmpty());
    }
    {
        StoreRig &rig = newRig(launchWith({}, reader({1, 2})));
        FeedStore &store = rig.store;
        QVERIFY(rig.loaded());
        rig.demo.service().forceStatus(500, 1, u"api/auth/me"_s);
        rig.session.setMe(Me{u"old@morvantide.test"_s, std::nullopt, false});
        QCoro::waitFor(store.loadAccount());
        QVERIFY(!rig.session.me().has_value());
        QCOMPARE(idsOf(store.follows()), QList<qint64>({1, 2}));
    }
}

void TestFeedStore::lateAccountAnswersAreDropped_data()
{
    QTest::addColumn<QString>("latePath");
    QTest::addColumn<bool>("someoneElse");

    QTest::newRow("account, then signed out") << u"api/auth/me"_s << false;
    QTest::newRow("account, then someone else") << u"api/auth/me"_s << true;
    QTest::newRow("follows, then signed out") << u"api/settings/follows"_s << false;
    QTest::newRow("follows, then someone else") << u"api/settings/follows"_s << true;
}

void TestFeedStore::lateAccountAnswersAreDropped()
{
    QFETCH(QString, latePath);
    QFETCH(bool, someoneElse);

    StoreRig &rig = newRig(launchWith({}, reader({1, 2})));
    FeedStore &store = rig.store;
    QVERIFY(rig.loaded());
    rig.demo.service().forceDelay(500, 1, latePath);
    auto late = store.loadAccount();
    QTRY_COMPARE(rig.requests(latePath).size(), 1);

    // While the answer is on its way the user signs out, maybe in as someone else, and the
    // store reloads as the settings menu and the sign-in view have it do.
    rig.session.signOut();
    const DemoAccount other{u"other@morvantide.test"_s, QString(), false, {7}};
    if (someoneElse) {
        rig.signIn(other);
    }
    store.signedInChanged();
    QCoro::waitFor(late);

    if (someoneElse) {
        QTRY_COMPARE(idsOf(store.follows()), QList<qint64>({7}));
        QVERIFY(rig.session.me().has_value());
        QCOMPARE(rig.session.me()->email, other.email);
    } else {
        QCOMPARE(rig.session.me(), std::nullopt);
        QVERIFY(store.follows().isEmpty());
    }
}

void TestFeedStore::latePageOfAnotherUserIsDropped()
{
    StoreRig &rig = newRig(launchWith({{u"tab"_s, u"following"_s}}, reader({1, 2})));
    FeedStore &store = rig.store;
    QCoro::waitFor(store.loadAccount());
    rig.demo.service().forceDelay(400, 1, u"api/feed/"_s);
    auto late = store.refresh();
    QTRY_COMPARE(rig.requests(u"api/feed/"_s).size(), 1);

    rig.session.signOut();
    store.signedInChanged();
    QCoro::waitFor(late);
    QVERIFY(store.needsSignIn());
    QVERIFY(store.items().isEmpty());
    QVERIFY(store.arrivedAt().isEmpty());
    QVERIFY(!store.loading());
}

void TestFeedStore::logos()
{
    StoreRig &rig = newRig();
    FeedStore &store = rig.store;
    rig.refresh();
    FeedCompany company;
    for (const FeedItem &item : store.items()) {
        for (const FeedCompany &c : item.companies) {
            if (API::logoKey(c)) {
                company = c;
            }
        }
    }
    QVERIFY(company.id != 0);
    QSignalSpy logosChanged(&store, &FeedStore::logosChanged);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(store.logo(company), std::nullopt);
    }
    QTRY_COMPARE(logosChanged.size(), 1);
    QVERIFY(store.logo(company).has_value());
    QVERIFY(!store.logo(company)->isNull());
    QCOMPARE(rig.requests(u"api/company-logo"_s).size(), 1);

    // A company without a key asks nothing.
    FeedCompany nameless{company.id + 200000, std::nullopt, u"Nameless"_s, std::nullopt};
    QCOMPARE(store.logo(nameless), std::nullopt);
    QTest::qWait(100);
    QCOMPARE(rig.requests(u"api/company-logo"_s).size(), 1);
}

// A logo that could not be had (the service failed, or sent something that is not a logo) is
// asked for again later, each time a while longer after the last, and not before; once it comes,
// it is kept.
void TestFeedStore::failedLogosTriedAgain_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body"); // empty: a 500

    QTest::newRow("service error") << QByteArray() << QByteArray();
    QTest::newRow("not an image") << QByteArray("text/html") << QByteArray("<html>busy</html>");
    QTest::newRow("SVG") << QByteArray("image/svg+xml")
                         << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='64' "
                                       "height='64'><rect width='64' height='64'/></svg>");
}

void TestFeedStore::failedLogosTriedAgain()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    StoreRig &rig = newRig();
    FeedStore &store = rig.store;
    const DemoCompany acme = rig.demo.service().companies().companies().first();
    rig.demo.service().scriptStories({story(7001, {acme})});
    rig.refresh();
    const FeedCompany company = store.items().first().companies.first();
    const auto asked = [&] { return rig.requests(u"api/company-logo"_s).size(); };

    // Fails twice, then answers.
    for (int failure = 0; failure < 2; ++failure) {
        if (body.isEmpty()) {
            rig.demo.service().forceStatus(500, 1, u"api/company-logo"_s);
        } else {
            rig.demo.service().forceBody(contentType, body, 1, u"api/company-logo"_s);
        }
    }
    QCOMPARE(store.logo(company), std::nullopt);
    QTRY_COMPARE(asked(), 1);
    QTest::qWait(50);
    QCOMPARE(store.logo(company), std::nullopt);
    QCOMPARE(asked(), 1);

    rig.clock.advance(FeedStore::LogoRetryAfter - 1s);
    QCOMPARE(store.logo(company), std::nullopt);
    QTest::qWait(50);
    QCOMPARE(asked(), 1);
    rig.clock.advance(1s);
    QCOMPARE(store.logo(company), std::nullopt);
    QTRY_COMPARE(asked(), 2);

    // The second failure waits twice as long.
    QTest::qWait(50);
    rig.clock.advance(FeedStore::LogoRetryAfter);
    QCOMPARE(store.logo(company), std::nullopt);
    QTest::qWait(50);
    QCOMPARE(asked(), 2);
    rig.clock.advance(FeedStore::LogoRetryAfter);
    QSignalSpy logosChanged(&store, &FeedStore::logosChanged);
    QCOMPARE(store.logo(company), std::nullopt);
    QTRY_COMPARE(logosChanged.size(), 1);
    QCOMPARE(asked(), 3);
    QVERIFY(store.logo(company).has_value());
}

// However many companies pass by, only the most recently drawn logos are kept, and each at the
// size the rows draw it.
void TestFeedStore::logosKeptAreBounded()
{
    StoreRig &rig = newRig();
    FeedStore &store = rig.store;
    store.setLogoSide(36);
    QList<FeedCompany> companies;
    for (int n = 0; n < FeedStore::LogosKept + 20; ++n) {
        const QString ticker = u"NEW%1"_s.arg(n);
        rig.demo.service().addStoryAbout(u"Story"_s, {company(90000 + n, ticker)});
        companies.append(FeedCompany{90000 + n, ticker, ticker, std::nullopt});
    }
    QSignalSpy logosChanged(&store, &FeedStore::logosChanged);
    for (const FeedCompany &company : companies) {
        QCOMPARE(store.logo(company), std::nullopt);
    }
    QTRY_COMPARE_WITH_TIMEOUT(logosChanged.size(), int(companies.size()), 20000);
    QCOMPARE(store.logosKept(), FeedStore::LogosKept);
    // The newest are kept; the first ones have made room and are asked for again.
    const std::optional<QImage> last = store.logo(companies.last());
    QVERIFY(last);
    QCOMPARE(last->size(), QSize(36, 36));
    QCOMPARE(store.logo(companies.first()), std::nullopt);
    QTRY_COMPARE(rig.requests(u"api/company-logo"_s).size(), int(companies.size()) + 1);
}

// A GUI application: the demo service draws its logos with fonts (offscreen platform).
QTEST_MAIN(TestFeedStore)
#include "tst_feedstore.moc"
