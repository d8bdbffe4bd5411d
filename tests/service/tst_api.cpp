// The service client against the demo service over real loopback HTTP: status table, token
// renewal on 401, headers and their order, query construction, pause header, decoding failures,
// transport failures, the account and the logo.

#include "service/API.h"
#include "service/APIError.h"
#include "service/DecodeError.h"
#include "service/Network.h"
#include "service/TokenSource.h"

#include "Settle.h"
#include "TestDemoService.h"

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTest>
#include <tuple>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

//! A token source with a fixed token and a fixed answer to forced renewals, counting both.
class CountingTokenSource final : public TokenSource
{
public:
    // The answer idToken gives, where an empty optional means signed out. A forced call overwrites
    // it with `renewed`, so later plain calls see the renewed token too.
    std::optional<QString> token;
    // What a forced call puts into `token`. Left empty, a forced call clears the token, as when a
    // session can no longer be renewed.
    std::optional<QString> renewed;
    // Counts plain and forced calls alike: one of each leaves asked at 2 and forced at 1.
    int asked = 0;
    int forced = 0;

    // Awaits nothing, so the task is already complete when the call returns. With token "a" and
    // renewed "b", idToken(true) answers "b", and so does the next idToken(false).
    QCoro::Task<std::optional<QString>> idToken(bool force) override
    {
        ++asked;
        if (force) {
            ++forced;
            token = renewed;
        }
        // A copy: QCoro moves from a non-const lvalue given to co_return.
        co_return std::optional<QString>(token);
    }
};

// What a forced renewal brings in renewalOn401: a token the service accepts, no token at all, or
// one it turns down like the first.
enum class Renewal { Valid, None, Rejected };

QByteArray headerValue(const DemoRequest &request, const QByteArray &name)
{
    return request.header(name);
}

} // namespace

// Registers Renewal with Qt's meta-type system, which the test table's columns go through. The
// macro specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Renewal)

class TestAPI : public QObject
{
    Q_OBJECT

private:
    // Null until init() runs, then replaced for each test and each table row, so requests logged
    // and answers forced in one row do not reach the next.
    std::unique_ptr<TestDemoService> m_demo;
    // The application's own network access.
    std::unique_ptr<QNetworkAccessManager> m_network = Network::make();
    // The clients hold its address, so it is reset by assignment and never replaced by another
    // object.
    CountingTokenSource m_tokens;

    // Builds a client for the current demo service. It gets a pointer to m_tokens, so a test can
    // still sign in or out after making the client, as account() does. The address is read at the
    // call, so a client is of use only until the next init().
    API api() { return API(m_network.get(), &m_tokens, m_demo->baseUrl()); }
    DemoService &demo() { return m_demo->service(); }

private Q_SLOTS:
    // QTest calls this before each test function and again before each row of its table.
    void init()
    {
        m_demo = std::make_unique<TestDemoService>();
        m_tokens = CountingTokenSource();
        // The network access outlives the demo services, so connections kept open to the previous
        // one are dropped here.
        m_network->clearConnectionCache();
    }

    // 401 and 403 have texts of their own and the 5xx rows share one. The other 4xx rows show the
    // number, so 429 reads "Request failed (429)."
    void statusTable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");

        QTest::newRow("403") << 403 << u"This needs a paid plan."_s;
        QTest::newRow("401") << 401 << u"Please sign in again."_s;
        QTest::newRow("400") << 400 << u"Request failed (400)."_s;
        QTest::newRow("404") << 404 << u"Request failed (404)."_s;
        QTest::newRow("429") << 429 << u"Request failed (429)."_s;
        QTest::newRow("500") << 500
                             << u"Morvantide is having trouble right now. Trying again shortly."_s;
        QTest::newRow("503") << 503
                             << u"Morvantide is having trouble right now. Trying again shortly."_s;
    }

    void statusTable()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        demo().forceStatus(status);
        API client = api();
        const auto result = settle(client.feed(u"prs"_s, std::nullopt, 40));
        // QVERIFY returns from the test when its condition fails, so the pointer is checked before
        // it is used. Here a success, or an error of another type, ends the test.
        const auto *error = result.errorAs<APIError>();
        QVERIFY(error);
        QCOMPARE(error->status(), status);
        QCOMPARE(error->message(), message);
        // Signed out: nothing to renew, so a 401 is not repeated either.
        QCOMPARE(m_tokens.forced, 0);
        QCOMPARE(demo().requests().size(), 1);
    }

    // A cookie set by the service (or anything in between) is neither kept nor sent back: the
    // service needs none, and it would otherwise ride along with every later request.
    void noCookieKept()
    {
        // Path=/ and an hour's Max-Age make the cookie fit the second request as well, so a cookie
        // jar that had kept it would send it back and the last check would see it.
        demo().forceHeader("Set-Cookie", "session=abc123; Path=/; Max-Age=3600", 1);
        API client = api();
        QVERIFY(settle(client.feed(u"prs"_s, std::nullopt, 40)).value);
        QVERIFY(settle(client.feed(u"prs"_s, std::nullopt, 40)).value);
        const QList<DemoRequest> sent = demo().requests();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[1].header("cookie"), QByteArray());
    }

    // Unlike the 404 row of statusTable, nothing is forced here: the demo service itself turns the
    // slug down, and the client reports it with the same text.
    void unknownSlugIsRequestFailed()
    {
        API client = api();
        const auto result = settle(client.feed(u"nope"_s, std::nullopt, 40));
        QVERIFY(result.errorAs<APIError>());
        QCOMPARE(result.errorAs<APIError>()->message(), u"Request failed (404)."_s);
    }

    // A 401 to a request that carried a token asks once for a forced token and repeats with it.
    void renewalOn401_data()
    {
        // The requests column counts what reaches the service in total. Without a renewed token
        // there is nothing to repeat with, so it stays at 1; a renewed token gives 2 whether or
        // not it is accepted, as a second 401 is final.
        QTest::addColumn<Renewal>("renewal");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("succeeds");

        QTest::newRow("renewed token accepted") << Renewal::Valid << 2 << true;
        QTest::newRow("no token after renewal") << Renewal::None << 1 << false;
        QTest::newRow("renewed token rejected too") << Renewal::Rejected << 2 << false;
    }

    // Starts with a revoked token, so the first request is answered 401, then checks how often a
    // renewal was forced, which token each request carried and how the call ended.
    void renewalOn401()
    {
        QFETCH(Renewal, renewal);
        QFETCH(int, requests);
        QFETCH(bool, succeeds);
        // A token the provider issued and then revoked: the service answers 401 to it.
        const QString stale = m_demo->signInToken();
        demo().identityProvider().revokeIdToken(stale);
        m_tokens.token = stale;
        // Stays invalid in the row without a renewed token, which leaves m_tokens.renewed empty.
        QVariant renewed;
        if (renewal == Renewal::Valid) {
            renewed = m_demo->signInToken();
        } else if (renewal == Renewal::Rejected) {
            renewed = u"also-stale"_s;
        }
        // An invalid QVariant turns into an empty string, which would count as a token that is
        // present but blank. The check keeps "no token" an empty optional.
        if (renewed.isValid()) {
            m_tokens.renewed = renewed.toString();
        }
        API client = api();
        const auto result = settle(client.follows());
        QVERIFY(result.finished);
        // One forced renewal in all three rows: when the renewed token is refused too, the client
        // does not ask for another.
        QCOMPARE(m_tokens.forced, 1);
        const QList<DemoRequest> sent = demo().requests();
        QCOMPARE(sent.size(), requests);
        QCOMPARE(headerValue(sent.first(), "Authorization"), "Bearer " + stale.toUtf8());
        // With a single request, first() and last() are the same one, still carrying the stale
        // token, so the repeat is compared only when there was one.
        if (requests == 2) {
            QCOMPARE(headerValue(sent.last(), "Authorization"),
                     "Bearer " + renewed.toString().toUtf8());
        }
        if (succeeds) {
            QVERIFY(result.value);
            QVERIFY(!result.value->isEmpty());
        } else {
            // Both failing rows end in the 401 error: the first request's own where no token came
            // back, the repeat's where the new token was refused.
            QVERIFY(result.errorAs<APIError>());
            QCOMPARE(result.errorAs<APIError>()->status(), 401);
            QCOMPARE(result.errorAs<APIError>()->message(), u"Please sign in again."_s);
        }
    }

    void headersInOrder_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("signed in") << true;
    }

    // Sends a feed request and then a quotes request, so sent.first() is the feed's and
    // sent.last() the quotes'. The order is checked on the feed request alone.
    void headersInOrder()
    {
        QFETCH(bool, signedIn);
        if (signedIn) {
            m_tokens.token = m_demo->signInToken();
        }
        API client = api();
        QVERIFY(settle(client.feed(u"sec"_s, std::nullopt, 40)).value);
        QVERIFY(settle(client.quotes({u"ACME"_s})).value);

        const QList<DemoRequest> sent = demo().requests();
        QCOMPARE(sent.size(), 2);
        // The lists are compared element by element, so this fixes spelling as well as order, with
        // Authorization last when signed in.
        QList<QByteArray> expected{"Accept", "User-Agent", "x-feed-pause-support"};
        if (signedIn) {
            expected.append("Authorization");
        }
        QList<QByteArray> ours;
        for (const auto &[name, value] : sent.first().headers) {
            // Drops headers that Qt adds by itself, such as Host, and keeps the rest in the order
            // received. Content-Type is let through although it is not expected, so sending one
            // makes the comparison fail. A respelled name such as "accept" is filtered out and
            // fails it as missing.
            if (expected.contains(name) || name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
                ours.append(name);
            }
        }
        QCOMPARE(ours, expected);
        QCOMPARE(headerValue(sent.first(), "Accept"), "application/json");
        // Only shows that the header is what userAgent() returns; the text itself is checked in
        // builtInForms of the configuration tests.
        QCOMPARE(headerValue(sent.first(), "User-Agent"), API::userAgent());
        QCOMPARE(headerValue(sent.first(), "x-feed-pause-support"), "1");
        if (signedIn) {
            QCOMPARE(headerValue(sent.first(), "Authorization"),
                     "Bearer " + m_tokens.token->toUtf8());
        }
        // Quotes are never authenticated.
        QVERIFY(headerValue(sent.last(), "Authorization").isEmpty());
        QCOMPARE(headerValue(sent.last(), "x-feed-pause-support"), "1");
    }

    // An invalid QVariant stands for no id list. That differs from an empty list: the first leaves
    // companyIds out of the query, the second sends it with an empty value.
    void feedQuery_data()
    {
        QTest::addColumn<QVariant>("companyIds");
        QTest::addColumn<QString>("rawQuery");

        QTest::newRow("no ids") << QVariant() << u"limit=40"_s;
        QTest::newRow("two ids in order")
            << QVariant::fromValue(QList<qint64>{12, 7}) << u"limit=40&companyIds=12,7"_s;
        QTest::newRow("empty id list")
            << QVariant::fromValue(QList<qint64>{}) << u"limit=40&companyIds="_s;
    }

    void feedQuery()
    {
        QFETCH(QVariant, companyIds);
        QFETCH(QString, rawQuery);
        std::optional<QList<qint64>> ids;
        if (companyIds.isValid()) {
            ids = companyIds.value<QList<qint64>>();
        }
        API client = api();
        QVERIFY(settle(client.feed(u"fda"_s, ids, 40)).value);
        const DemoRequest sent = demo().requests().first();
        QCOMPARE(sent.path, u"api/feed/fda"_s);
        // Rebuilds the query from the recorded pairs in their order, so limit has to come first.
        // The ids keep the caller's order too: {12, 7} must give "12,7", not "7,12".
        QStringList pairs;
        for (const auto &[name, value] : sent.query) {
            pairs.append(name + u'=' + value);
        }
        QCOMPARE(pairs.join(u'&'), rawQuery);
    }

    // A base address given with or without its final slash has to lead to the same request path,
    // with no slash doubled or lost.
    void baseWithOrWithoutSlash()
    {
        QUrl base = m_demo->baseUrl();
        QString text = base.toString();
        // Makes sure that chop(1) below takes away a slash and not some other character of the
        // address.
        QVERIFY(text.endsWith(u'/'));
        text.chop(1);
        API withoutSlash(m_network.get(), &m_tokens, QUrl(text));
        API withSlash(m_network.get(), &m_tokens, base);
        QVERIFY(settle(withoutSlash.feed(u"prs"_s, std::nullopt, 5)).value);
        QVERIFY(settle(withSlash.feed(u"prs"_s, std::nullopt, 5)).value);
        const QList<DemoRequest> sent = demo().requests();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].path, u"api/feed/prs"_s);
        QCOMPARE(sent[1].path, sent[0].path);
    }

    // The tickers travel as one comma-separated parameter in the caller's order, and the dot in
    // BRK.B is kept.
    void quotesQuery()
    {
        API client = api();
        const auto result = settle(client.quotes({u"ACME"_s, u"BRK.B"_s, u"GAMA"_s}));
        QVERIFY(result.value);
        QCOMPARE(result.value->size(), 3);
        QCOMPARE(demo().requests().first().queryValue(u"tickers"_s), u"ACME,BRK.B,GAMA"_s);
        for (const Quote &quote : *result.value) {
            QVERIFY(quote.price > 0);
            // Limits the change in both directions: 0.05 or -0.05 passes, 5 does not.
            QVERIFY(std::abs(quote.changePct) < 1.0);
        }
    }

    // Header names are case-insensitive: the service may spell the pause header any way.
    void pauseHeader_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("x-feed-paused") << QByteArray("x-feed-paused");
        QTest::newRow("X-Feed-Paused") << QByteArray("X-Feed-Paused");
        QTest::newRow("X-FEED-PAUSED") << QByteArray("X-FEED-PAUSED");
    }

    void pauseHeader()
    {
        QFETCH(QByteArray, name);
        API client = api();
        demo().setPauseHeaderName(name);
        demo().pauseFeed(300s);
        auto paused = settle(client.feed(u"all-insights"_s, std::nullopt, 40));
        QVERIFY(paused.value);
        // Checked before the second call below adds to the log: a paused feed is asked once, and
        // the call does not wait or repeat by itself.
        QCOMPARE(demo().requests().size(), 1);
        QCOMPARE(paused.value->pausedSeconds, 300);
        // A pause does not hold back the items: the full page of 40 comes with the pause time.
        QCOMPARE(paused.value->items.size(), 40);
        demo().clearPause();
        auto running = settle(client.feed(u"all-insights"_s, std::nullopt, 40));
        QVERIFY(running.value);
        // Once the pause is cleared the result reads 0, not the 300 of the earlier answer.
        QCOMPARE(running.value->pausedSeconds, 0);
    }

    // A signed-in request answered by a redirect follows none, so the identity token never
    // reaches another server (a second demo service here); the redirect is the answer. Quotes
    // and logos carry no token and keep Qt's usual policy.
    void redirects_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("sameOrigin");
        QTest::addColumn<int>("status");
        // Two statuses, three signed-in calls and two targets make twelve rows; the quotes row
        // below is the thirteenth.
        for (const int status : {302, 307}) {
            for (const QString &request : {u"feed"_s, u"follows"_s, u"me"_s}) {
                QTest::addRow("%s, %d to another server", qPrintable(request), status)
                    << request << false << status;
                QTest::addRow("%s, %d to the same server", qPrintable(request), status)
                    << request << true << status;
            }
        }
        QTest::newRow("quotes, 302 to another server") << u"quotes"_s << false << 302;
    }

    void redirects()
    {
        QFETCH(QString, request);
        QFETCH(bool, sameOrigin);
        QFETCH(int, status);
        // Lives for one row and keeps its own request log, which shows whether a redirect was
        // followed to it.
        TestDemoService elsewhere;
        const QString token = m_demo->signInToken();
        m_tokens.token = token;
        demo().forceRedirect(sameOrigin ? m_demo->baseUrl() : elsewhere.baseUrl(), status);

        API client = api();
        // The calls return results of different types, so the error and the finished flag are
        // copied out of each into common variables. The exception_ptr keeps the exception alive
        // after its result is gone.
        std::exception_ptr error;
        bool finished = false;
        if (request == u"feed") {
            const auto result = settle(client.feed(u"all-insights"_s, std::nullopt, 5));
            std::tie(error, finished) = std::tuple(result.error, result.finished);
        } else if (request == u"follows") {
            const auto result = settle(client.follows());
            std::tie(error, finished) = std::tuple(result.error, result.finished);
        } else if (request == u"me") {
            const auto result = settle(client.me());
            std::tie(error, finished) = std::tuple(result.error, result.finished);
        } else {
            const auto result = settle(client.quotes({u"ACME"_s}));
            std::tie(error, finished) = std::tuple(result.error, result.finished);
        }
        // Comes before the look at the error, because a call that never finished would have no
        // error either.
        QVERIFY(finished);

        if (request == u"quotes") {
            QVERIFY(!error);
            QCOMPARE(elsewhere.service().requests().size(), 1);
            // A token was available in m_tokens, so the missing header shows that the quotes call
            // does not use it.
            QCOMPARE(elsewhere.service().requests().first().header("Authorization"), QByteArray());
            return;
        }
        QCOMPARE(elsewhere.service().requests().size(), 0);
        // This is the check that matters for the same-server rows: a followed redirect would come
        // back as a second request here, while `elsewhere` would still have none.
        QCOMPARE(demo().requests().size(), 1);
        // Rethrowing a null exception_ptr is undefined behaviour, so the error has to be there
        // before the try block.
        QVERIFY(error);
        try {
            std::rethrow_exception(error);
        } catch (const APIError &apiError) {
            QCOMPARE(apiError.status(), status);
            QCOMPARE(apiError.message(), u"Request failed (%1)."_s.arg(status));
        } catch (...) {
            QFAIL("not an APIError");
        }
    }

    // Bodies that do not decode fail the call with a readable description; transfers that do
    // not complete fail with status 0.
    void badAnswers_data()
    {
        // The kind is stored as an int and cast back in badAnswers(), so the enum needs no
        // registration as Renewal has.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("transport");

        QTest::newRow("not JSON") << int(DemoFault::Kind::Malformed) << false;
        QTest::newRow("wrong shape") << int(DemoFault::Kind::WrongShape) << false;
        // Here the transfer completes and only the JSON is cut short, so decoding fails. In the
        // next row the connection itself breaks, which counts as a transport failure.
        QTest::newRow("truncated JSON") << int(DemoFault::Kind::Truncated) << false;
        QTest::newRow("connection dropped in the body") << int(DemoFault::Kind::DropInBody) << true;
        QTest::newRow("stalled transfer") << int(DemoFault::Kind::Stall) << true;
    }

    void badAnswers()
    {
        QFETCH(int, kind);
        QFETCH(bool, transport);
        demo().forceFault(DemoFault::Kind(kind), DemoFault::UntilCleared);
        API client = api();
        client.setTransferTimeout(300ms); // the product waits 20 s
        const auto result = settle(client.feed(u"prs"_s, std::nullopt, 40));
        QVERIFY(result.finished);
        // Holds for the broken transfers as well: the part of a body that did arrive is not handed
        // out as a result.
        QVERIFY(!result.value);
        if (transport) {
            const auto *error = result.errorAs<APIError>();
            QVERIFY(error);
            QCOMPARE(error->status(), 0);
            QCOMPARE(error->message(), u"Can't reach Morvantide. Check your connection."_s);
        } else {
            const auto *error = result.errorAs<DecodeError>();
            QVERIFY(error);
            QVERIFY(!error->message().isEmpty());
        }
        demo().clearFaults();
    }

    void unreachable()
    {
        // A port that was free a moment ago: nothing listens there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // Read while the server still listens, since serverPort() returns 0 after close().
        const quint16 port = probe.serverPort();
        probe.close();
        API client(m_network.get(), &m_tokens, QUrl(u"http://127.0.0.1:%1/"_s.arg(port)));
        // The second round shows that a failed connection leaves the client and the shared network
        // access able to fail the same way again.
        for (int i = 0; i < 2; ++i) {
            const auto result = settle(client.quotes({u"ACME"_s}));
            QVERIFY(result.errorAs<APIError>());
            QCOMPARE(result.errorAs<APIError>()->status(), 0);
        }
        // A logo that cannot be fetched is no error, unlike quotes: the call succeeds (outer
        // optional set) with no image (inner optional empty).
        const auto logo = settle(client.logo(FeedCompany{1, u"ACME"_s, {}, {}}, 64));
        QVERIFY(logo.value);
        QVERIFY(!*logo.value);
    }

    void account()
    {
        API client = api();
        m_tokens.token = m_demo->signInToken();
        const auto me = settle(client.me());
        // The outer optional says the call ended without an exception, the inner one that there is
        // an account.
        QVERIFY(me.value && *me.value);
        QCOMPARE((*me.value)->email, DemoService::demoEmail());

        // An account record that does not decode is an absent account, not an error.
        demo().forceFault(DemoFault::Kind::WrongShape, 1, u"api/auth/me"_s);
        const auto odd = settle(client.me());
        QVERIFY2(odd.value,
                 odd.errorAs<Error>() ? qPrintable(odd.errorAs<Error>()->message()) : "no error");
        QVERIFY(!*odd.value);

        // A failed request is still an error.
        demo().forceStatus(500, 1, u"api/auth/me"_s);
        QVERIFY(settle(client.me()).errorAs<APIError>());

        // Signed out, the call fails with 401 and does not answer with an absent account, as the
        // undecodable record did.
        m_tokens.token.reset();
        QCOMPARE(settle(client.me()).errorAs<APIError>()->status(), 401);
    }

    void logo()
    {
        API client = api();
        // A company with both a domain and a ticker.
        DemoCompany known;
        // Takes the first company with both, as the first request below needs the domain and the
        // second the ticker.
        for (const DemoCompany &company : demo().companies().companies()) {
            if (!company.domain().isEmpty() && company.ticker.isString()) {
                known = company;
                break;
            }
        }
        // Stops the test if the loop found no such company, as the checks below would then run on
        // blank values.
        QVERIFY(known.id != 0);
        const QString ticker = known.ticker.toString();
        const FeedCompany byDomain{
            known.id, ticker, {}, u"HTTPS://WWW."_s + known.domain().toUpper() + u"/about?x=1"_s};
        const auto image = settle(client.logo(byDomain, 64));
        QVERIFY(image.value && *image.value);
        // The first four bytes of the PNG signature. The hex escape ends before the P, which is
        // not a hex digit.
        QVERIFY((*image.value)->startsWith("\x89PNG"));
        DemoRequest sent = demo().requests().last();
        QCOMPARE(sent.queryValue(u"domain"_s), known.domain());
        QCOMPARE(sent.queryValue(u"size"_s), u"64"_s);
        QVERIFY(!sent.hasQueryItem(u"ticker"_s));
        QCOMPARE(headerValue(sent, "Accept"), "application/json");

        // "intranet" has no dot and so does not count as a domain, which leaves the ticker as the
        // key.
        const auto byTicker =
            settle(client.logo(FeedCompany{known.id, ticker, {}, u"intranet"_s}, 32));
        QVERIFY(byTicker.value && *byTicker.value);
        sent = demo().requests().last();
        QCOMPARE(sent.queryValue(u"ticker"_s), ticker);
        QVERIFY(!sent.hasQueryItem(u"domain"_s));

        const auto unknown = settle(client.logo(FeedCompany{999, u"ZZZZ"_s, {}, {}}, 32));
        QVERIFY(unknown.value && !*unknown.value);

        // With neither website nor ticker there is nothing to ask for: the answer is "no logo" and
        // the request count must not move.
        const qsizetype before = demo().requests().size();
        const auto nothing = settle(client.logo(FeedCompany{5, {}, {}, {}}, 32));
        QVERIFY(nothing.value && !*nothing.value);
        QCOMPARE(demo().requests().size(), before);
    }
};

QTEST_MAIN(TestAPI)
#include "tst_api.moc"
