/*
 * Tests the demo service from the client's side, over real HTTP on its loopback port. init() gives
 * each test function, and each data row, a fresh service and network manager. A test sets up state
 * through the service object or a control route, often moves the manual clock, then sends requests
 * with get(), post() or feed(), which end in fetch() and hand back a finished Answer. The
 * service's time stands still unless a test moves it, so ids, pauses and expiry come out exact;
 * the delay and stall tests alone depend on real time.
 */
#include "ServiceRoutes.h"
#include "TestDemoService.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// What is left of a reply once fetch() returns: copies of the status, error, headers and body, so
// nothing refers to the reply, which is destroyed there. A status of 0 means that no status line
// arrived, as when the connection drops within the headers.
struct Answer
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray body;

    // Returns the value of the first header of that name, in any case, or an empty array if there
    // is none. An empty result therefore does not tell a missing header from one without a value;
    // hasHeader() does.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    bool hasHeader(const QByteArray &name) const
    {
        return std::any_of(headers.cbegin(), headers.cend(), [&name](const auto &item) {
            return item.first.compare(name, Qt::CaseInsensitive) == 0;
        });
    }
    // A body that is not JSON, or not an array at the top, such as an error object, gives an empty
    // array, so check the status before reading anything into an empty list.
    QJsonArray stories() const { return QJsonDocument::fromJson(body).array(); }
};

// The labels the client derives from the category and parser codes of a story.
QString sourceLabel(const QJsonObject &story)
{
    // A missing or null code becomes -1, which no test below matches. With both codes at -1 the
    // story ends up as "news".
    const int category = story.value(u"category").toInt(-1);
    const int parser = story.value(u"parser").toInt(-1);
    // Category is looked at before parser, so it wins where both would match: category 15 with
    // parser 1 is "insider", not "pr".
    if (QList<int>{15, 16, 22, 60}.contains(category))
        return QStringLiteral("insider");
    if (category == 23 || category == 24)
        return QStringLiteral("13dg");
    // Parser 21 lies inside the range but is left out; it matches no later test either and falls
    // through to "news", as do 0 and anything above 26.
    if ((parser >= 1 && parser <= 4) || (parser >= 12 && parser <= 26 && parser != 21))
        return QStringLiteral("pr");
    if (parser == 5 || parser == 7)
        return QStringLiteral("fda");
    if (parser == 6)
        return QStringLiteral("sec");
    if (parser >= 8 && parser <= 11)
        return QStringLiteral("analyst");
    return QStringLiteral("news");
}

QSet<int> ids(const QJsonArray &stories)
{
    QSet<int> result;
    for (const QJsonValue &story : stories)
        result.insert(story[u"id"].toInt());
    return result;
}

} // namespace

class TestDemoServiceRoutes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void storiesHaveTheServiceShape();
    void feedsCarryStoriesOfTheirSource_data();
    void feedsCarryStoriesOfTheirSource();
    void everySourceCodeAndTimestampFormOccurs();
    void feedQuery_data();
    void feedQuery();
    void newStoriesGetHigherIds_data();
    void newStoriesGetHigherIds();
    void newStoriesArePublishedNow_data();
    void newStoriesArePublishedNow();
    void pauseHeader_data();
    void pauseHeader();
    void statusAndBody_data();
    void statusAndBody();
    void onlyProviderTokens_data();
    void onlyProviderTokens();
    void followsListOnlyCompaniesWithTickers();
    void followedCompaniesComeBack();
    void recurringPause_data();
    void recurringPause();
    void quotesDriftWithTime();
    void companyLogo_data();
    void companyLogo();
    void forcedFaults_data();
    void forcedFaults();
    void delayHoldsTheAnswer();
    void stall_data();
    void stall();
    void controlRoutes_data();
    void controlRoutes();
    void redirectControl_data();
    void redirectControl();
    void pauseHeaderSpelling();
    void requestLogKeepsWireOrder();

private:
    QNetworkRequest clientRequest(const QUrl &url, const QString &token = {}) const;
    Answer fetch(const QNetworkRequest &request, const QByteArray &verb = "GET");
    Answer get(const QString &path, const QUrlQuery &query = {}, const QString &token = {});
    Answer post(const QString &path, const QUrlQuery &query = {});
    QJsonArray feed(const QString &slug, int limit = 100);

    std::unique_ptr<TestDemoService> m_demo;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

void TestDemoServiceRoutes::init()
{
    m_demo = std::make_unique<TestDemoService>();
    m_network = std::make_unique<QNetworkAccessManager>();
}

void TestDemoServiceRoutes::cleanup()
{
    // The network manager goes first, with its open connections, so that no client connection
    // outlives the service at its other end.
    m_network.reset();
    m_demo.reset();
}

QNetworkRequest TestDemoServiceRoutes::clientRequest(const QUrl &url, const QString &token) const
{
    // requestLogKeepsWireOrder() compares these headers in the order they are set here, so moving
    // a line breaks that test. An empty token leaves Authorization out, which is how a signed-out
    // client asks.
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", "Morvantide/0.1.0 (linux)");
    request.setRawHeader("x-feed-pause-support", "1");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

Answer TestDemoServiceRoutes::fetch(const QNetworkRequest &request, const QByteArray &verb)
{
    // Both verbs go through sendCustomRequest, without a body. The reply belongs to this function
    // and is deleted on return, so everything the caller needs is copied into the Answer.
    std::unique_ptr<QNetworkReply> reply(m_network->sendCustomRequest(request, verb));
    QEventLoop loop;
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Only a safety net for a broken service; answers come back within milliseconds.
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    // A reply that is already finished will not signal again, and entering the loop would then
    // wait out the ten seconds. The timer has the loop as its receiver, so it is dropped with the
    // loop and cannot fire later.
    if (!reply->isFinished())
        loop.exec();
    // The loop also ends when the timer fires; an unfinished reply at this point means no answer
    // came, and the whole run is aborted rather than this one test failed.
    if (!reply->isFinished())
        qFatal("no answer from the demo service");
    // Without a status line the attribute is an invalid QVariant, which converts to 0. A reply
    // cancelled by its transfer timeout is closed already, and reading from it would only give a
    // device warning, so its body stays empty.
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->error(),
            reply->rawHeaderPairs(), reply->isOpen() ? reply->readAll() : QByteArray()};
}

Answer TestDemoServiceRoutes::get(const QString &path, const QUrlQuery &query, const QString &token)
{
    return fetch(clientRequest(m_demo->url(path, query), token));
}

Answer TestDemoServiceRoutes::post(const QString &path, const QUrlQuery &query)
{
    return fetch(QNetworkRequest(m_demo->url(path, query)), "POST");
}

// The default of 100 is the most the service gives in one answer, so callers see as far back as
// they can. A status other than 200 only logs a warning; an error object then reads as an empty
// list, and the caller's own comparison has to fail.
QJsonArray TestDemoServiceRoutes::feed(const QString &slug, int limit)
{
    const Answer answer = get(QStringLiteral("api/feed/") + slug,
                              QUrlQuery{{QStringLiteral("limit"), QString::number(limit)}});
    if (answer.status != 200)
        qWarning() << "feed" << slug << "answered" << answer.status;
    return answer.stories();
}

void TestDemoServiceRoutes::storiesHaveTheServiceShape()
{
    const Answer answer = get(QStringLiteral("api/feed/all-insights"),
                              QUrlQuery{{QStringLiteral("limit"), QStringLiteral("100")}});
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("Content-Type"), QByteArray("application/json"));
    const QJsonArray stories = answer.stories();
    QCOMPARE(stories.size(), 100);

    const QSet<QString> storyKeys{u"id"_s,           u"title"_s,  u"summary"_s,  u"publishedAt"_s,
                                  u"discoveredAt"_s, u"parser"_s, u"category"_s, u"companies"_s};
    const QSet<QString> companyKeys{u"id"_s, u"ticker"_s, u"name"_s, u"website"_s};
    // An optional field may be missing, null or of the given type; everything else, such as a
    // number sent as a string, fails.
    const auto optional = [](const QJsonValue &value, QJsonValue::Type type) {
        return value.isUndefined() || value.isNull() || value.type() == type;
    };
    // Starts at the top of the range so that the first story passes. The strict comparison then
    // proves two things at once: the order is newest first and no id occurs twice.
    int previousId = std::numeric_limits<int>::max();
    QSet<qsizetype> companyCounts;
    for (const QJsonValue &value : stories) {
        const QJsonObject story = value.toObject();
        const QStringList keys = story.keys();
        // The known keys must contain the story's keys, not equal them: an unknown key fails, a
        // missing one passes here and is judged by the checks below.
        QVERIFY2(storyKeys.contains(QSet<QString>(keys.cbegin(), keys.cend())),
                 qPrintable(keys.join(u',')));
        QVERIFY(story[u"id"].isDouble());
        QVERIFY2(story[u"id"].toInt() < previousId, "newest first");
        previousId = story[u"id"].toInt();
        QVERIFY(story[u"title"].isString());
        QVERIFY(story[u"discoveredAt"].isString());
        QVERIFY(optional(story[u"summary"], QJsonValue::String));
        QVERIFY(optional(story[u"publishedAt"], QJsonValue::String));
        QVERIFY(optional(story[u"parser"], QJsonValue::Double));
        QVERIFY(optional(story[u"category"], QJsonValue::Double));
        const QJsonArray companies = story[u"companies"].toArray();
        companyCounts.insert(companies.size());
        for (const QJsonValue &companyValue : companies) {
            const QJsonObject company = companyValue.toObject();
            const QStringList companyKeyList = company.keys();
            QVERIFY(companyKeys.contains(
                QSet<QString>(companyKeyList.cbegin(), companyKeyList.cend())));
            QVERIFY(company[u"id"].isDouble());
            // The name may be null but its key has to be there, unlike ticker and website, which
            // may be missing altogether.
            QVERIFY(company.contains(u"name"));
            QVERIFY(optional(company[u"name"], QJsonValue::String));
            QVERIFY(optional(company[u"ticker"], QJsonValue::String));
            QVERIFY(optional(company[u"website"], QJsonValue::String));
        }
    }
    QVERIFY(companyCounts.contains(0));
    QVERIFY(companyCounts.contains(5));
}

void TestDemoServiceRoutes::feedsCarryStoriesOfTheirSource_data()
{
    QTest::addColumn<QString>("slug");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("prs") << u"prs"_s << QStringList{u"pr"_s};
    QTest::newRow("sec") << u"sec"_s << QStringList{u"sec"_s, u"13dg"_s};
    QTest::newRow("fda") << u"fda"_s << QStringList{u"fda"_s};
    QTest::newRow("analyst") << u"analyst-ratings"_s << QStringList{u"analyst"_s};
    QTest::newRow("insider") << u"insider-trading-purchases"_s << QStringList{u"insider"_s};
    QTest::newRow("all") << u"all-insights"_s
                         << QStringList{u"pr"_s,      u"sec"_s,     u"13dg"_s, u"fda"_s,
                                        u"analyst"_s, u"insider"_s, u"news"_s};
}

void TestDemoServiceRoutes::feedsCarryStoriesOfTheirSource()
{
    QFETCH(QString, slug);
    QFETCH(QStringList, labels);
    const QJsonArray stories = feed(slug);
    QVERIFY(stories.size() >= 5);
    QSet<QString> seen;
    for (const QJsonValue &story : stories)
        seen.insert(sourceLabel(story.toObject()));
    // Compared as sets, so the test fails both on a story of a foreign source and on an expected
    // source that never shows up: the sec feed needs at least one "sec" and one "13dg" story.
    QCOMPARE(seen, QSet<QString>(labels.cbegin(), labels.cend()));
}

void TestDemoServiceRoutes::everySourceCodeAndTimestampFormOccurs()
{
    QSet<int> parsers;
    QSet<int> categories;
    QSet<QString> timestampForms;
    QSet<QString> absentOrNull;
    for (const QString &slug : ServiceRoutes::feedSlugs()) {
        for (const QJsonValue &value : feed(slug)) {
            const QJsonObject story = value.toObject();
            parsers.insert(story[u"parser"].toInt(-1));
            categories.insert(story[u"category"].toInt(-1));
            // Missing and null are recorded as separate variants, and the final comparison wants
            // both for each of the four keys, eight in all.
            for (const QString &key :
                 {u"summary"_s, u"publishedAt"_s, u"parser"_s, u"category"_s}) {
                if (!story.contains(key))
                    absentOrNull.insert(key + u" absent"_s);
                else if (story[key].isNull())
                    absentOrNull.insert(key + u" null"_s);
            }
            for (const QString &key : {u"publishedAt"_s, u"discoveredAt"_s}) {
                const QString text = story[key].toString();
                if (text.isEmpty())
                    continue;
                // Both forms begin with a date of ten characters, so the one at index 10 is the
                // separator: T with a closing Z, or a space.
                const bool iso = text.endsWith(u'Z') && text.at(10) == u'T';
                // Only validity matters here. The form with the space names no zone, so fromString
                // takes it as local time; newStoriesArePublishedNow() compares times and therefore
                // builds it as UTC.
                const QDateTime parsed =
                    iso ? QDateTime::fromString(text, Qt::ISODateWithMs)
                        : QDateTime::fromString(text, u"yyyy-MM-dd HH:mm:ss"_s);
                QVERIFY2(parsed.isValid(), qPrintable(text));
                timestampForms.insert(iso ? u"iso"_s : u"space"_s);
            }
        }
    }
    for (const int category : {15, 16, 22, 60, 23, 24})
        QVERIFY2(categories.contains(category), qPrintable(QString::number(category)));
    for (const int parser : {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                             14, 15, 16, 17, 18, 19, 20, 22, 23, 24, 25, 26})
        QVERIFY2(parsers.contains(parser), qPrintable(QString::number(parser)));
    QCOMPARE(timestampForms, (QSet<QString>{u"iso"_s, u"space"_s}));
    const QSet<QString> allVariants{
        u"summary absent"_s, u"summary null"_s, u"publishedAt absent"_s, u"publishedAt null"_s,
        u"parser absent"_s,  u"parser null"_s,  u"category absent"_s,    u"category null"_s};
    QCOMPARE(absentOrNull, allVariants);
}

void TestDemoServiceRoutes::feedQuery_data()
{
    QTest::addColumn<QUrlQuery>("query");
    // -1 in this column means that the number of stories is not checked; an empty companyIds skips
    // the checks on companies.
    QTest::addColumn<int>("expectedCount");
    QTest::addColumn<QList<int>>("companyIds");

    const auto query = [](const QString &text) { return QUrlQuery(text); };
    QTest::newRow("default limit") << QUrlQuery() << 40 << QList<int>{};
    QTest::newRow("limit") << query(u"limit=7"_s) << 7 << QList<int>{};
    // Limits are brought into the range 1 to 100, so 0 gives one story and 1000 gives a hundred.
    // Text that is not a number counts as no limit given and yields the default of 40.
    QTest::newRow("limit below range") << query(u"limit=0"_s) << 1 << QList<int>{};
    QTest::newRow("limit above range") << query(u"limit=1000"_s) << 100 << QList<int>{};
    QTest::newRow("limit not a number") << query(u"limit=many"_s) << 40 << QList<int>{};
    // A companyIds parameter that is there but empty filters everything out, while leaving the
    // parameter away filters nothing, so an empty list is not the same as no list.
    QTest::newRow("no company matches an empty list")
        << query(u"companyIds="_s) << 0 << QList<int>{};
    QTest::newRow("one company") << query(u"companyIds=1&limit=100"_s) << -1 << QList<int>{1};
    QTest::newRow("two companies")
        << query(u"companyIds=3,12&limit=100"_s) << -1 << QList<int>{3, 12};
}

void TestDemoServiceRoutes::feedQuery()
{
    QFETCH(QUrlQuery, query);
    QFETCH(int, expectedCount);
    QFETCH(QList<int>, companyIds);

    const Answer answer = get(u"api/feed/all-insights"_s, query);
    QCOMPARE(answer.status, 200);
    const QJsonArray stories = answer.stories();
    if (expectedCount >= 0)
        QCOMPARE(stories.size(), expectedCount);
    if (companyIds.isEmpty())
        return;
    QVERIFY(!stories.isEmpty());
    QSet<int> mentioned;
    for (const QJsonValue &story : stories) {
        QSet<int> storyCompanies;
        for (const QJsonValue &company : story[u"companies"].toArray())
            storyCompanies.insert(company[u"id"].toInt());
        // Each story needs at least one of the requested companies and may name others too. The
        // list works as an "or": for 3,12 a story naming only company 3 belongs in the answer.
        QVERIFY(storyCompanies.intersects(QSet<int>(companyIds.cbegin(), companyIds.cend())));
        mentioned.unite(storyCompanies);
    }
    for (const int id : companyIds)
        QVERIFY(mentioned.contains(id));
}

void TestDemoServiceRoutes::newStoriesGetHigherIds_data()
{
    QTest::addColumn<int>("intervals");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("expectedNew");
    QTest::newRow("nothing happens") << 0 << 0 << 0;
    // With a story every 8 seconds, three intervals plus the 999 ms the test adds make 24.999 s:
    // three stories are due and the fourth is not. In the rows without intervals 0.999 s pass and
    // the clock brings nothing.
    QTest::newRow("clock advances") << 3 << 0 << 3;
    QTest::newRow("stories added") << 0 << 5 << 5;
    QTest::newRow("both") << 2 << 4 << 6;
}

void TestDemoServiceRoutes::newStoriesGetHigherIds()
{
    QFETCH(int, intervals);
    QFETCH(int, added);
    QFETCH(int, expectedNew);

    const QJsonArray before = feed(u"all-insights"_s);
    const int newestBefore = before.first()[u"id"].toInt();
    // Just short of the next story, so only whole intervals count.
    m_demo->advance(m_demo->service().storyInterval() * intervals + 999ms);
    m_demo->service().addStories(added);

    const QJsonArray after = feed(u"all-insights"_s);
    // The number of new stories has to stay within the feed's hundred, since any beyond that would
    // drop off the end and not be counted.
    const QSet<int> fresh = ids(after) - ids(before);
    QCOMPARE(fresh.size(), expectedNew);
    for (const int id : fresh)
        QVERIFY(id > newestBefore);
}

void TestDemoServiceRoutes::newStoriesArePublishedNow_data()
{
    QTest::addColumn<int>("intervals");
    QTest::addColumn<int>("added");
    QTest::newRow("timed") << 12 << 0;
    QTest::newRow("added") << 0 << 12;
    QTest::newRow("both, the clock moved on between") << 6 << 6;
}

void TestDemoServiceRoutes::newStoriesArePublishedNow()
{
    QFETCH(int, intervals);
    QFETCH(int, added);
    // The form with the space has 19 characters, as in "2026-12-16 09:30:00". Its date and time
    // are parsed apart so that the zone can be set to UTC; parsed in one go, the text would be
    // taken as local time and shift on a machine in another zone.
    const auto time = [](const QJsonValue &value) {
        const QString text = value.toString();
        // The two forms the service writes, both UTC.
        if (text.size() == 19 && text.at(10) == u' ')
            return QDateTime(QDate::fromString(text.left(10), Qt::ISODate),
                             QTime::fromString(text.mid(11), u"HH:mm:ss"_s), QTimeZone::utc());
        return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
    };
    const QSet<int> before = ids(feed(u"all-insights"_s));
    QDateTime newestBefore;
    for (const QJsonValue &story : feed(u"all-insights"_s)) {
        for (const QJsonValue &stamp : {story[u"publishedAt"], story[u"discoveredAt"]}) {
            if (stamp.isString() && (!newestBefore.isValid() || time(stamp) > newestBefore))
                newestBefore = time(stamp);
        }
    }
    const std::chrono::seconds interval = m_demo->service().storyInterval();
    m_demo->advance(interval * intervals);
    const QDateTime now = m_demo->now();
    m_demo->service().addStories(added);

    int fresh = 0;
    QDateTime newer = now;
    for (const QJsonValue &story : feed(u"all-insights"_s)) {
        if (before.contains(story[u"id"].toInt()))
            continue;
        ++fresh;
        // Published as they arrive, each on the service's clock, and the list (newest first)
        // reads back in time without a jump into the past.
        const QDateTime discovered = time(story[u"discoveredAt"]);
        QVERIFY(discovered.isValid());
        if (story[u"publishedAt"].isString())
            QCOMPARE(time(story[u"publishedAt"]), discovered);
        QVERIFY(discovered <= newer);
        QVERIFY(discovered > newestBefore);
        newer = discovered;
        // Added stories come later than the timed ones and so lead the list, all stamped now. The
        // timed ones sit whole intervals back: with six of them and 8 seconds each, 0, 8 and so on
        // up to 40 seconds before now, each leaving remainder 0.
        if (fresh <= added)
            QCOMPARE(discovered, now);
        else
            QCOMPARE(discovered.secsTo(now) % interval.count(), 0);
    }
    QCOMPARE(fresh, intervals + added);
}

void TestDemoServiceRoutes::pauseHeader_data()
{
    // Accounts by e-mail; empty: everyone when pausing, signed out when asking.
    QTest::addColumn<QString>("pausedAccount");
    QTest::addColumn<QString>("requestAccount");
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<QByteArray>("expected");

    const QString free = DemoService::freeEmail();
    const QString paid = DemoService::demoEmail();
    QTest::newRow("just paused") << QString() << QString() << 0 << QByteArray("30");
    // The header gives the seconds left of the 30: after 12 s it says 18. Parts of a second round
    // up, so at 29.001 s the remaining 0.999 s still reads 1, and at 30 s, with nothing left, the
    // header is gone.
    QTest::newRow("part elapsed") << QString() << paid << 12000 << QByteArray("18");
    QTest::newRow("rounds up") << QString() << QString() << 29001 << QByteArray("1");
    QTest::newRow("over") << QString() << QString() << 30000 << QByteArray();
    QTest::newRow("paused account") << free << free << 0 << QByteArray("30");
    QTest::newRow("signed out") << free << QString() << 0 << QByteArray();
    QTest::newRow("other account") << free << paid << 0 << QByteArray();
}

void TestDemoServiceRoutes::pauseHeader()
{
    QFETCH(QString, pausedAccount);
    QFETCH(QString, requestAccount);
    QFETCH(int, elapsedMs);
    QFETCH(QByteArray, expected);

    const QString requestToken =
        requestAccount.isEmpty() ? QString() : m_demo->signInToken(requestAccount);
    m_demo->service().pauseFeed(30s, pausedAccount);
    m_demo->advance(std::chrono::milliseconds(elapsedMs));
    const Answer answer = get(u"api/feed/prs"_s, {}, requestToken);
    QCOMPARE(answer.status, 200);
    // A paused feed still answers 200 with stories; the header alone tells the client of the
    // pause.
    QVERIFY(!answer.stories().isEmpty());
    QCOMPARE(answer.hasHeader("x-feed-paused"), !expected.isEmpty());
    QCOMPARE(answer.header("x-feed-paused"), expected);

    m_demo->service().clearPause();
    QVERIFY(!get(u"api/feed/prs"_s, {}, requestToken).hasHeader("x-feed-paused"));
}

void TestDemoServiceRoutes::statusAndBody_data()
{
    QTest::addColumn<QString>("path");
    // "demo", "free", "nofollows": an identity token of that demo account; anything else is sent
    // as it is.
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    const QString demo = u"demo"_s;
    const QByteArray unauthorized = R"({"error":"unauthorized"})";
    QTest::newRow("follows without token")
        << u"api/settings/follows"_s << QString() << 401 << unauthorized;
    QTest::newRow("follows") << u"api/settings/follows"_s << demo << 200
                             << QByteArray(R"([{"id":1,"ticker":"ACME","name":"Acme Rockets Inc."},
                                 {"id":2,"ticker":"BETA","name":"Betawave Biologics Corp."},
                                 {"id":3,"ticker":"GAMA","name":"Gamma Ridge Mining Ltd."},
                                 {"id":12,"ticker":"MRVS","name":"Merrivale Software Inc."},
                                 {"id":21,"ticker":"VLDR","name":"Veldra Genomics Inc."}])");
    QTest::newRow("me without token") << u"api/auth/me"_s << QString() << 401 << unauthorized;
    QTest::newRow("me with unknown token") << u"api/auth/me"_s << u"stale"_s << 401 << unauthorized;
    QTest::newRow("me") << u"api/auth/me"_s << demo << 200
                        << QByteArray(R"({"email":"demo@morvantide.test","plan":"pro",
                                          "isPaid":true})");
    QTest::newRow("me, free account")
        << u"api/auth/me"_s << u"free"_s << 200 << QByteArray(R"({"email":"free@morvantide.test",
                                                        "plan":null,"isPaid":false})");
    QTest::newRow("follows, free account")
        << u"api/settings/follows"_s << u"free"_s << 200
        << QByteArray(R"([{"id":4,"ticker":"DLTX","name":"Deltrix Semiconductor Holdings"},
                          {"id":7,"ticker":"HLYX","name":"Halyx Solar Systems"}])");
    QTest::newRow("me, following nobody") << u"api/auth/me"_s << u"nofollows"_s << 200
                                          << QByteArray(R"({"email":"nofollows@morvantide.test",
                                                        "plan":"pro","isPaid":true})");
    QTest::newRow("follows, following nobody")
        << u"api/settings/follows"_s << u"nofollows"_s << 200 << QByteArray("[]");
    QTest::newRow("feed without token") << u"api/feed/sec"_s << QString() << 200 << QByteArray();
    QTest::newRow("feed with token") << u"api/feed/sec"_s << demo << 200 << QByteArray();
    // The feed is open to signed-out clients, but a token that is sent has to be valid: a bad one
    // gives 401 and not the public feed.
    QTest::newRow("feed with unknown token")
        << u"api/feed/sec"_s << u"stale"_s << 401 << unauthorized;
    QTest::newRow("unknown feed") << u"api/feed/crypto"_s << QString() << 404 << QByteArray();
    QTest::newRow("unknown path") << u"api/nothing"_s << QString() << 404 << QByteArray();
    QTest::newRow("empty quotes") << u"api/quotes"_s << QString() << 200
                                  << QByteArray(R"({"quotes":[]})");
}

void TestDemoServiceRoutes::statusAndBody()
{
    QFETCH(QString, path);
    QFETCH(QString, token);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    // The three short names become the account's e-mail address and then a real token; "stale"
    // stays as it is and goes out as a bearer the provider never issued.
    if (QStringList{u"demo"_s, u"free"_s, u"nofollows"_s}.contains(token))
        token = m_demo->signInToken(token + u"@morvantide.test"_s);
    const Answer answer = get(path, {}, token);
    QCOMPARE(answer.status, status);
    // Compared as parsed JSON, so spacing and key order do not matter; the order of array entries,
    // such as the follows, does.
    if (!body.isEmpty())
        QCOMPARE(QJsonDocument::fromJson(answer.body), QJsonDocument::fromJson(body));
}

void TestDemoServiceRoutes::onlyProviderTokens_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("status");

    QTest::newRow("issued") << u"issued"_s << 200;
    QTest::newRow("revoked") << u"revoked"_s << 401;
    QTest::newRow("expired") << u"expired"_s << 401;
    QTest::newRow("one second before expiry") << u"almost expired"_s << 200;
    QTest::newRow("issued by another provider") << u"foreign"_s << 401;
    QTest::newRow("payload changed") << u"tampered"_s << 401;
    QTest::newRow("made-up bearer") << u"morvantide-demo-token"_s << 401;
}

void TestDemoServiceRoutes::onlyProviderTokens()
{
    QFETCH(QString, token);
    QFETCH(int, status);

    DemoService &service = m_demo->service();
    if (token == u"issued") {
        token = m_demo->signInToken();
    } else if (token == u"revoked") {
        token = m_demo->signInToken();
        QCOMPARE(post(u"control/idp/revoke"_s, QUrlQuery{{u"idToken"_s, token}}).status, 200);
    } else if (token == u"expired" || token == u"almost expired") {
        const bool expired = token == u"expired";
        const auto lifetime = service.identityProvider().idTokenLifetime();
        token = m_demo->signInToken();
        // Expiry is a sharp edge: at exactly the token's lifetime it is refused, one second
        // earlier it still passes. The token must be issued before the clock moves, or it would
        // count from the later time.
        m_demo->advance(expired ? lifetime : lifetime - 1s);
    } else if (token == u"foreign") {
        // A second provider with the same seed, start time and user. Its token still has to be
        // refused, so a token must not follow from those three alone. The copy in token outlives
        // the service that issued it.
        TestDemoService other;
        token = other.signInToken();
    } else if (token == u"tampered") {
        // The free account's claims under the paid account's signature.
        QList<QString> paid = m_demo->signInToken().split(u'.');
        // A token has three parts separated by dots: header, claims and signature. Only the middle
        // one is swapped, so each part is genuine and only the signature check can tell that they
        // do not belong together.
        paid[1] = m_demo->signInToken(DemoService::freeEmail()).split(u'.')[1];
        token = paid.join(u'.');
    }
    for (const QString &path : {u"api/auth/me"_s, u"api/settings/follows"_s, u"api/feed/prs"_s})
        QCOMPARE(get(path, {}, token).status, status);
    // Handing the service tokens of its own is not possible.
    QCOMPARE(post(u"control/accept-token"_s, QUrlQuery{{u"token"_s, u"x"_s}}).status, 404);
}

void TestDemoServiceRoutes::followsListOnlyCompaniesWithTickers()
{
    // 14 has no ticker, 20 neither ticker nor website, 25 no name: none can be followed.
    const QString token = m_demo->signInToken(
        DemoAccount{u"picky@morvantide.test"_s, u"pro"_s, true, {14, 7, 20, 25, 1}});
    const QJsonArray picky =
        QJsonDocument::fromJson(get(u"api/settings/follows"_s, {}, token).body).array();
    QCOMPARE(picky.size(), 2);
    // The account lists 7 before 1, and the answer keeps that order instead of sorting by id.
    QCOMPARE(picky[0][u"id"].toInt(), 7);
    QCOMPARE(picky[1][u"id"].toInt(), 1);

    // Every demo account's list is complete, and each entry carries a ticker and a name.
    for (const DemoIdentity &identity : IdentityProvider::demoIdentities()) {
        if (identity.state != DemoIdentity::State::Confirmed)
            continue;
        const Answer answer =
            get(u"api/settings/follows"_s, {}, m_demo->signInToken(identity.email));
        QCOMPARE(answer.status, 200);
        const QJsonArray follows = QJsonDocument::fromJson(answer.body).array();
        QCOMPARE(follows.size(), identity.account.followedCompanyIds.size());
        for (const QJsonValue &company : follows) {
            QVERIFY(company[u"ticker"].isString());
            QVERIFY(company[u"name"].isString());
        }
    }
}

void TestDemoServiceRoutes::followedCompaniesComeBack()
{
    // Every company a demo account follows is in any stretch of 21 stories in a row, so an app
    // signed in as one of them keeps getting stories that alert.
    QList<int> followed;
    for (const DemoIdentity &identity : IdentityProvider::demoIdentities())
        followed += identity.account.followedCompanyIds;
    // The three passes look at the newest 21 stories after 0, 7 and 14 further ones, so the rule
    // is checked at several places of the stream, with overlapping stretches.
    for (int pass = 0; pass < 3; ++pass) {
        const QJsonArray stretch = feed(u"all-insights"_s, 21);
        QCOMPARE(stretch.size(), 21);
        QSet<int> named;
        for (const QJsonValue &story : stretch) {
            for (const QJsonValue &company : story[u"companies"].toArray())
                named.insert(company[u"id"].toInt());
        }
        for (const int id : std::as_const(followed))
            QVERIFY2(named.contains(id), qPrintable(QString::number(id)));
        m_demo->advance(8s * 7); // seven more stories
    }
}

void TestDemoServiceRoutes::recurringPause_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<QByteArray>("expected");

    const QString free = DemoService::freeEmail();
    QTest::newRow("start") << free << 0 << QByteArray();
    QTest::newRow("just before the pause") << free << 89999 << QByteArray();
    // The pause fills the last 30 s of each 120 s period, so it runs from 90 s to 120 s. At 100.5
    // s there are 19.5 s left, rounded up to 20; 215 s is 95 s into the second period, which
    // leaves 25.
    QTest::newRow("pause begins") << free << 90000 << QByteArray("30");
    QTest::newRow("within the pause") << free << 100500 << QByteArray("20");
    QTest::newRow("period over") << free << 120000 << QByteArray();
    QTest::newRow("next period's pause") << free << 215000 << QByteArray("25");
    QTest::newRow("another account") << DemoService::demoEmail() << 90000 << QByteArray();
    QTest::newRow("signed out") << QString() << 90000 << QByteArray();
}

void TestDemoServiceRoutes::recurringPause()
{
    QFETCH(QString, account);
    QFETCH(int, elapsedMs);
    QFETCH(QByteArray, expected);

    const QString token = account.isEmpty() ? QString() : m_demo->signInToken(account);
    QCOMPARE(post(u"control/pause-every"_s, QUrlQuery{{u"account"_s, DemoService::freeEmail()},
                                                      {u"period"_s, u"120"_s},
                                                      {u"seconds"_s, u"30"_s}})
                 .status,
             200);
    m_demo->advance(std::chrono::milliseconds(elapsedMs));
    const Answer answer = get(u"api/feed/prs"_s, {}, token);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("x-feed-paused"), expected);

    QCOMPARE(post(u"control/clear-pause"_s).status, 200);
    QVERIFY(!get(u"api/feed/prs"_s, {}, token).hasHeader("x-feed-paused"));
}

void TestDemoServiceRoutes::quotesDriftWithTime()
{
    // NOPE is no known company, yet it gets a quote too, in the place where it was asked for.
    const QUrlQuery query{{u"tickers"_s, u"ACME,NOPE"_s}};
    const auto quotes = [&] {
        return QJsonDocument::fromJson(get(u"api/quotes"_s, query).body)[u"quotes"].toArray();
    };
    const QJsonArray before = quotes();
    QCOMPARE(before.size(), 2);
    QCOMPARE(before[0][u"ticker"].toString(), u"ACME"_s);
    QCOMPARE(before[1][u"ticker"].toString(), u"NOPE"_s);
    for (const QJsonValue &quote : before) {
        QVERIFY(quote[u"price"].toDouble() > 0);
        // A fraction, not percent.
        QVERIFY(std::abs(quote[u"changePct"].toDouble()) < 0.2);
    }
    // The clock has not moved, so a second request must repeat the quotes exactly; a price may
    // change with time but not from one call to the next.
    QCOMPARE(quotes(), before);
    m_demo->advance(1h);
    QVERIFY(quotes()[0][u"price"] != before[0][u"price"]);
}

void TestDemoServiceRoutes::companyLogo_data()
{
    QTest::addColumn<QUrlQuery>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("size");

    const auto query = [](const QString &text) { return QUrlQuery(text); };
    QTest::newRow("domain") << query(u"size=64&domain=acme-corp.com"_s) << 200 << 64;
    QTest::newRow("domain as written")
        << query(u"size=32&domain=www.GAMMARIDGE.com"_s) << 200 << 32;
    QTest::newRow("ticker") << query(u"size=48&ticker=ACME"_s) << 200 << 48;
    // Sizes are brought into the range 16 to 512, so a request for 2 gives 16 pixels and one for
    // 4096 gives 512.
    QTest::newRow("too small") << query(u"size=2&ticker=beta"_s) << 200 << 16;
    QTest::newRow("too large") << query(u"size=4096&ticker=BETA"_s) << 200 << 512;
    QTest::newRow("unknown domain") << query(u"size=64&domain=example.invalid"_s) << 404 << 0;
    QTest::newRow("unknown ticker") << query(u"size=64&ticker=NOPE"_s) << 404 << 0;
    QTest::newRow("neither") << query(u"size=64"_s) << 400 << 0;
}

void TestDemoServiceRoutes::companyLogo()
{
    QFETCH(QUrlQuery, query);
    QFETCH(int, status);
    QFETCH(int, size);

    const Answer answer = get(u"api/company-logo"_s, query);
    QCOMPARE(answer.status, status);
    if (status != 200)
        return;
    QCOMPARE(answer.header("Content-Type"), QByteArray("image/png"));
    const QImage image = QImage::fromData(answer.body, "PNG");
    QCOMPARE(image.size(), QSize(size, size));
}

void TestDemoServiceRoutes::forcedFaults_data()
{
    QTest::addColumn<DemoFault>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    // The last two columns count only where no network error is expected; in the other rows
    // forcedFaults() does not look at them.
    QTest::addColumn<bool>("json");
    QTest::addColumn<bool>("idIsString");

    using Kind = DemoFault::Kind;
    // The helper takes its arguments in another order than DemoFault's fields: the path comes
    // before the count here, and both have defaults, so a row names them only when it needs them.
    const auto fault = [](Kind kind, int value = 0, const QString &pathPrefix = {}, int count = 1) {
        return DemoFault{kind, value, count, pathPrefix};
    };
    const auto none = QNetworkReply::NoError;
    const auto closed = QNetworkReply::RemoteHostClosedError;
    QTest::newRow("status") << fault(Kind::Status, 503) << 503
                            << QNetworkReply::ServiceUnavailableError << true << false;
    QTest::newRow("status on the feeds") << fault(Kind::Status, 500, u"api/feed/"_s) << 500
                                         << QNetworkReply::InternalServerError << true << false;
    QTest::newRow("status elsewhere")
        << fault(Kind::Status, 500, u"api/quotes"_s) << 200 << none << true << false;
    QTest::newRow("malformed") << fault(Kind::Malformed) << 200 << none << false << false;
    QTest::newRow("wrong shape") << fault(Kind::WrongShape) << 200 << none << true << true;
    // The shortened body comes with a Content-Length that fits it, so the network layer reports no
    // error and only the JSON parser notices. A connection dropped in the body is the other case:
    // status 200 has arrived, but the reply ends in an error.
    QTest::newRow("truncated") << fault(Kind::Truncated) << 200 << none << false << false;
    // The network stack sends a GET twice more when the connection closes before the answer
    // starts, so the drop has to hold for three attempts to reach the caller.
    QTest::newRow("dropped in headers")
        << fault(Kind::DropInHeaders, 0, {}, 3) << 0 << closed << false << false;
    QTest::newRow("dropped in body") << fault(Kind::DropInBody) << 200 << closed << false << false;
}

void TestDemoServiceRoutes::forcedFaults()
{
    QFETCH(DemoFault, fault);
    QFETCH(int, status);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(bool, json);
    QFETCH(bool, idIsString);

    m_demo->service().addFault(fault);
    const Answer answer = get(u"api/feed/all-insights"_s);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.error, error);
    if (error == QNetworkReply::NoError) {
        QCOMPARE(answer.header("Content-Length").toInt(), answer.body.size());
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parseError);
        QCOMPARE(parseError.error == QJsonParseError::NoError, json);
        if (json && document.isArray())
            QCOMPARE(document.array().first()[u"id"].isString(), idIsString);
    }

    // The fault is used up: the next answer is sound again.
    const Answer next = get(u"api/feed/all-insights"_s);
    QCOMPARE(next.status, 200);
    QCOMPARE(next.stories().size(), 40);
}

void TestDemoServiceRoutes::delayHoldsTheAnswer()
{
    // The delay is 150 ms of real time, not of the manual clock. Only the lower bound is checked,
    // so a slow machine cannot fail the test.
    m_demo->service().forceDelay(150);
    QElapsedTimer timer;
    timer.start();
    const Answer answer = get(u"api/quotes"_s, QUrlQuery{{u"tickers"_s, u"ACME"_s}});
    QVERIFY(timer.elapsed() >= 150);
    QCOMPARE(answer.status, 200);
}

void TestDemoServiceRoutes::stall_data()
{
    QTest::addColumn<bool>("release");
    QTest::newRow("client gives up") << false;
    QTest::newRow("stall cleared") << true;
}

void TestDemoServiceRoutes::stall()
{
    QFETCH(bool, release);

    // The stall holds until it is cleared, so the request ends in one of two ways: the client's
    // own timeout or clearFaults().
    m_demo->service().forceFault(DemoFault::Kind::Stall, DemoFault::UntilCleared);
    QNetworkRequest request = clientRequest(m_demo->url(u"api/feed/fda"_s));
    // 0 switches the transfer timeout off, so in the release row clearing the stall has to end the
    // request within the ten seconds of fetch(); otherwise the client gives up after 100 ms.
    request.setTransferTimeout(release ? 0 : 100);
    if (release) {
        // Clearing right inside the signal handler could come before the request is held. The zero
        // timer puts it off until control is back in the event loop, so that there is a stalled
        // request to let go.
        connect(&m_demo->service(), &DemoService::requestReceived, this, [this] {
            QTimer::singleShot(0, this, [this] { m_demo->service().clearFaults(); });
        });
    }
    const Answer answer = fetch(request);
    if (release) {
        QCOMPARE(answer.status, 200);
        QVERIFY(!answer.stories().isEmpty());
    } else {
        QCOMPARE(answer.error, QNetworkReply::OperationCanceledError);
        QCOMPARE(m_demo->service().requests().size(), 1);
    }
}

void TestDemoServiceRoutes::controlRoutes_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("controlStatus");
    QTest::addColumn<int>("feedStatus");
    QTest::addColumn<QByteArray>("pauseHeader");
    QTest::addColumn<int>("newStories");

    QTest::newRow("status") << u"status?code=429&count=1"_s << 200 << 429 << QByteArray() << 0;
    QTest::newRow("status for another path")
        << u"status?code=500&path=/api/quotes"_s << 200 << 200 << QByteArray() << 0;
    QTest::newRow("pause") << u"pause?seconds=90"_s << 200 << 200 << QByteArray("90") << 0;
    QTest::newRow("pause for one account")
        << u"pause?seconds=90&account=free@morvantide.test"_s << 200 << 200 << QByteArray() << 0;
    // A pause as long as its period would never end, so the route refuses it and the feed stays
    // unpaused.
    QTest::newRow("recurring pause, period too short")
        << u"pause-every?account=free@morvantide.test&period=30&seconds=30"_s << 400 << 200
        << QByteArray() << 0;
    QTest::newRow("stories") << u"stories?count=3"_s << 200 << 200 << QByteArray() << 3;
    // A story is due every 8 seconds: 16 s bring two, and setting the clock to 09:31:00, 60 s on,
    // brings seven, the eighth being due only at 64 s.
    QTest::newRow("clock") << u"clock?advance=16"_s << 200 << 200 << QByteArray() << 2;
    QTest::newRow("clock set") << u"clock?now=2026-12-16T09:31:00Z"_s << 200 << 200 << QByteArray()
                               << 7;
    QTest::newRow("unknown control") << u"nothing"_s << 404 << 200 << QByteArray() << 0;
    QTest::newRow("missing parameter") << u"status?count=2"_s << 400 << 200 << QByteArray() << 0;
    QTest::newRow("redirect without a target")
        << u"redirect?status=302"_s << 400 << 200 << QByteArray() << 0;
    QTest::newRow("redirect with a status that is none")
        << u"redirect?to=http://127.0.0.1:9/&status=200"_s << 400 << 200 << QByteArray() << 0;
    QTest::newRow("pause header of another name")
        << u"pause-header?name=x-feed-stopped"_s << 400 << 200 << QByteArray() << 0;
}

void TestDemoServiceRoutes::redirectControl_data()
{
    QTest::addColumn<int>("status");
    for (const int status : {301, 302, 303, 307, 308})
        QTest::addRow("%d", status) << status;
}

// The answer sends the same request (path and query) to the target, for the given count.
void TestDemoServiceRoutes::redirectControl()
{
    QFETCH(int, status);
    // Nothing has to listen there, since the test reads the redirect and does not follow it.
    const QUrl target(u"http://127.0.0.1:9/elsewhere/"_s);
    QUrlQuery control{{u"to"_s, target.toString()},
                      {u"status"_s, QString::number(status)},
                      {u"path"_s, u"api/feed/"_s},
                      {u"count"_s, u"2"_s}};
    QCOMPARE(post(u"control/redirect"_s, control).status, 200);

    QNetworkRequest request = clientRequest(
        m_demo->url(u"api/feed/prs"_s, QUrlQuery{{u"limit"_s, u"3"_s}, {u"x"_s, u"a b"_s}}));
    // By default Qt 6 follows redirects by itself, and fetch() would then report the outcome at
    // the target instead of the 3xx answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    for (int i = 0; i < 2; ++i) {
        const Answer answer = fetch(request);
        QCOMPARE(answer.status, status);
        // The request's whole path is appended to the target's, and the query keeps its order and
        // its encoding, with the space in "a b" as %20.
        QCOMPARE(answer.header("Location"),
                 QByteArray("http://127.0.0.1:9/elsewhere/api/feed/prs?limit=3&x=a%20b"));
    }
    // Other paths are not affected, and the count is used up.
    QCOMPARE(get(u"api/quotes"_s, QUrlQuery{{u"tickers"_s, u"ACME"_s}}).status, 200);
    QCOMPARE(fetch(request).status, 200);
}

// Header names are case-insensitive; the service can spell the pause header as it likes, and the
// spelling reaches the client as sent.
void TestDemoServiceRoutes::pauseHeaderSpelling()
{
    QCOMPARE(post(u"control/pause-header"_s, QUrlQuery{{u"name"_s, u"X-Feed-Paused"_s}}).status,
             200);
    QCOMPARE(post(u"control/pause"_s, QUrlQuery{{u"seconds"_s, u"30"_s}}).status, 200);
    QList<QByteArray> names;
    // Raw names are collected because Answer::header() ignores case and would find either
    // spelling.
    for (const auto &[name, value] : get(u"api/feed/prs"_s).headers)
        names.append(name);
    QVERIFY2(names.contains("X-Feed-Paused"), names.join(", ").constData());

    m_demo->service().reset();
    QCOMPARE(post(u"control/pause"_s, QUrlQuery{{u"seconds"_s, u"30"_s}}).status, 200);
    names.clear();
    for (const auto &[name, value] : get(u"api/feed/prs"_s).headers)
        names.append(name);
    QVERIFY2(names.contains("x-feed-paused"), names.join(", ").constData());
}

void TestDemoServiceRoutes::controlRoutes()
{
    QFETCH(QString, control);
    QFETCH(int, controlStatus);
    QFETCH(int, feedStatus);
    QFETCH(QByteArray, pauseHeader);
    QFETCH(int, newStories);

    // Taken before the control call, so that stories it brings count as new and a fault with a
    // count of 1 is not spent on this request.
    const QJsonArray before = feed(u"all-insights"_s);
    const QUrl url = m_demo->baseUrl().resolved(QUrl(u"control/"_s + control));
    QCOMPARE(fetch(QNetworkRequest(url), "POST").status, controlStatus);

    const Answer answer = get(u"api/feed/all-insights"_s, QUrlQuery{{u"limit"_s, u"100"_s}});
    QCOMPARE(answer.status, feedStatus);
    QCOMPARE(answer.header("x-feed-paused"), pauseHeader);
    if (feedStatus == 200)
        QCOMPARE((ids(answer.stories()) - ids(before)).size(), newStories);
}

void TestDemoServiceRoutes::requestLogKeepsWireOrder()
{
    const QString token = m_demo->signInToken();
    get(u"api/feed/prs"_s, QUrlQuery(u"limit=5&companyIds=3,1&limit=6"_s), token);
    // This call stands between the two client requests and must not show up in the log: three
    // requests are sent, two are logged.
    QCOMPARE(post(u"control/clear-faults"_s).status, 200);
    get(u"api/quotes"_s, QUrlQuery(u"tickers=ACME"_s));

    const QList<DemoRequest> requests = m_demo->service().requests();
    QCOMPARE(requests.size(), 2);
    const DemoRequest &first = requests.first();
    QCOMPARE(first.method, QByteArray("GET"));
    QCOMPARE(first.path, u"api/feed/prs"_s);
    // Repeated names and the order are kept: limit appears twice, and "3,1" stays one unsplit,
    // unsorted value.
    const QList<QPair<QString, QString>> query{
        {u"limit"_s, u"5"_s}, {u"companyIds"_s, u"3,1"_s}, {u"limit"_s, u"6"_s}};
    QCOMPARE(first.query, query);
    QList<QByteArray> clientHeaders;
    for (const auto &[name, value] : first.headers) {
        // The network stack adds headers of its own, such as Host, so only the ones set by
        // clientRequest() are picked out. Their names are compared with case, so a changed
        // spelling on the wire fails too.
        if (name == "Accept" || name == "User-Agent" || name.startsWith("x-feed") ||
            name == "Authorization")
            clientHeaders.append(name + ": " + value);
    }
    const QList<QByteArray> expected{
        "Accept: application/json", "User-Agent: Morvantide/0.1.0 (linux)",
        "x-feed-pause-support: 1", "Authorization: Bearer " + token.toUtf8()};
    QCOMPARE(clientHeaders, expected);
    QCOMPARE(requests.last().path, u"api/quotes"_s);

    // Reading the log is a control request as well and does not add itself, so there are still two
    // entries.
    const Answer log = fetch(QNetworkRequest(m_demo->url(u"control/requests"_s)));
    const QJsonArray logged = QJsonDocument::fromJson(log.body).array();
    QCOMPARE(logged.size(), 2);
    QCOMPARE(logged.first()[u"path"].toString(), u"api/feed/prs"_s);
    // A request's query is a list of name and value pairs, which keeps the order and the repeats
    // that a JSON object would lose.
    QCOMPARE(logged.first()[u"query"][1], QJsonValue(QJsonArray{u"companyIds"_s, u"3,1"_s}));
    QCOMPARE(logged.first()[u"headers"].toArray().size(), first.headers.size());

    m_demo->service().clearRequests();
    QVERIFY(m_demo->service().requests().isEmpty());
}

QTEST_MAIN(TestDemoServiceRoutes)
#include "tst_demo_service.moc"
