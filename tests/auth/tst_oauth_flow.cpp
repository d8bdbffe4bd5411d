// The browser sign-in against the demo service's hosted pages over loopback HTTP. A stand-in
// browser walks the pages (no real browser can run here) and the "morvantide" URL it ends on is
// handed straight to the flow; the way through the desktop and the running instance is tested
// in tests/shell.

#include "ManualClock.h"
#include "StandInBrowser.h"
#include "TestDemoService.h"
#include "auth/AuthError.h"
#include "auth/OAuthFlow.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace std::chrono_literals;

namespace {

const QString failed = QStringLiteral("Sign-in failed. Please try again.");
const QString cancelled = QStringLiteral("Sign-in was cancelled.");

//! A sign-in running in the background, so the test can act while it waits.
struct Running
{
    bool done = false;
    std::optional<Tokens> tokens;
    QString error;
};

} // namespace

class OAuthFlowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void signsIn();
    void expiry_data();
    void expiry();
    void exchangeIsNotRedirected_data();
    void exchangeIsNotRedirected();
    void callbackResumesFromTheEventLoop();
    void exchangeFailures_data();
    void exchangeFailures();
    void endsAsCancelled_data();
    void endsAsCancelled();
    void callbacks_data();
    void callbacks();
    void noBrowser();

private:
    std::shared_ptr<Running> start(const QString &provider);
    QList<DemoRequest> tokenRequests();

    std::unique_ptr<TestDemoService> m_demo;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<StandInBrowser> m_browser;
    std::unique_ptr<OAuthFlow> m_flow;
};

void OAuthFlowTest::init()
{
    m_demo = std::make_unique<TestDemoService>();
    m_network = std::make_unique<QNetworkAccessManager>();
    m_clock = std::make_unique<ManualClock>();
    m_browser = std::make_unique<StandInBrowser>(m_network.get());
    // The demo service stands in for the web site (its base) and the hosted pages (auth/).
    OAuthFlow::Endpoints endpoints{m_demo->baseUrl(), m_demo->url(QStringLiteral("auth")),
                                   DemoService::clientId()};
    m_flow =
        std::make_unique<OAuthFlow>(m_network.get(), m_browser.get(), m_clock.get(), endpoints);
    m_browser->setDeliver([this](const QUrl &url) { m_flow->handleCallback(url); });
}

void OAuthFlowTest::cleanup()
{
    // A sign-in still waiting ends as cancelled with the flow, from the event loop, and every
    // sign-in's wait for its callback's time to run out goes on after it ended: let both finish
    // instead of abandoning them, suspended, with the clock.
    m_flow.reset();
    m_clock->advance(OAuthFlow::callbackWait);
    QCoreApplication::sendPostedEvents();
    m_browser.reset();
    m_clock.reset();
    m_network.reset();
    m_demo.reset();
}

std::shared_ptr<Running> OAuthFlowTest::start(const QString &provider)
{
    auto running = std::make_shared<Running>();
    auto task = [](OAuthFlow *flow, QString provider,
                   std::shared_ptr<Running> running) -> QCoro::Task<> {
        try {
            running->tokens = co_await flow->signIn(provider);
        } catch (const AuthError &error) {
            running->error = error.message();
        }
        running->done = true;
    };
    QCoro::connect(task(m_flow.get(), provider, running), this, [] {});
    return running;
}

QList<DemoRequest> OAuthFlowTest::tokenRequests()
{
    QList<DemoRequest> found;
    for (const DemoRequest &request : m_demo->service().requests()) {
        if (request.path == u"auth/oauth2/token") {
            found.append(request);
        }
    }
    return found;
}

void OAuthFlowTest::signsIn()
{
    QSignalSpy pending(m_flow.get(), &OAuthFlow::pendingChanged);
    const auto running = start(QStringLiteral("Google"));
    QVERIFY(m_flow->isPending());
    QTRY_VERIFY_WITH_TIMEOUT(running->done, 10000);
    QCOMPARE(running->error, QString());
    QVERIFY(!m_flow->isPending());
    QCOMPARE(pending.size(), 2);

    const Tokens &tokens = *running->tokens;
    QVERIFY(!tokens.idToken.isEmpty());
    QVERIFY(!tokens.refreshToken.isEmpty());
    QVERIFY(!tokens.deviceKey.has_value());
    // The service accepts the identity token that the exchange gave.
    QVERIFY(m_demo->service().accountForToken(tokens.idToken).has_value());

    // The browser was sent to the authorize page with the eight items.
    QCOMPARE(m_browser->opened().size(), 1);
    const QUrlQuery authorize(m_browser->opened().first());
    QCOMPARE(authorize.queryItems().size(), 8);
    QCOMPARE(authorize.queryItemValue(QStringLiteral("identity_provider")),
             QStringLiteral("Google"));

    // One exchange, form-encoded as the provider expects.
    const QList<DemoRequest> exchanges = tokenRequests();
    QCOMPARE(exchanges.size(), 1);
    QCOMPARE(exchanges.first().header("Content-Type"), "application/x-www-form-urlencoded");
    const QList<QByteArray> fields = exchanges.first().body.split('&');
    QVERIFY(fields.contains("grant_type=authorization%5Fcode"));
    QVERIFY(
        fields.contains("redirect_uri=" + m_demo->url(QStringLiteral("api/auth/google/callback"))
                                              .toString()
                                              .toUtf8()
                                              .toPercentEncoding({}, "-._~")));
    // The code is single-use: exchanging it again is refused.
    QNetworkRequest again(m_demo->url(QStringLiteral("auth/oauth2/token")));
    again.setHeader(QNetworkRequest::ContentTypeHeader,
                    QByteArrayLiteral("application/x-www-form-urlencoded"));
    std::unique_ptr<QNetworkReply> reply(m_network->post(again, exchanges.first().body));
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
}

void OAuthFlowTest::expiry_data()
{
    QTest::addColumn<bool>("expClaim");
    QTest::addColumn<bool>("expiresIn");
    QTest::newRow("the token's exp wins") << true << true;
    QTest::newRow("no exp: expires_in") << false << true;
    QTest::newRow("no exp, no expires_in: an hour") << false << false;
}

void OAuthFlowTest::expiry()
{
    QFETCH(bool, expClaim);
    QFETCH(bool, expiresIn);
    // The provider's token lives two hours and the answer says 25 minutes, so that the "exp"
    // claim, the answer's lifetime and the hour used without either all differ.
    m_demo->service().identityProvider().setIdTokenLifetime(2h);
    IdentityProvider::AnswerShape shape;
    shape.expClaim = expClaim;
    m_demo->service().identityProvider().setAnswerShape(shape);
    m_demo->service().hostedPages().setTokenAnswer({true, true, expiresIn, 1500});
    m_clock->setNow(m_demo->now().addSecs(17));

    const auto running = start(QStringLiteral("Google"));
    QTRY_VERIFY_WITH_TIMEOUT(running->done, 10000);
    QCOMPARE(running->error, QString());
    const Tokens &tokens = *running->tokens;
    QCOMPARE(tokens.email, std::optional<QString>(QStringLiteral("demo@morvantide.test")));
    if (expClaim) {
        QCOMPARE(tokens.expiresAt, m_demo->now().addSecs(2 * 3600));
    } else if (expiresIn) {
        QCOMPARE(tokens.expiresAt, m_clock->now().addSecs(1500));
    } else {
        QCOMPARE(tokens.expiresAt, m_clock->now().addSecs(3600));
    }
}

// The token page answers with a redirect to another server (a second demo service): the code
// and its verifier must not arrive there.
void OAuthFlowTest::exchangeIsNotRedirected_data()
{
    QTest::addColumn<int>("status");
    for (const int status : {302, 307, 308}) {
        QTest::addRow("%d", status) << status;
    }
}

void OAuthFlowTest::exchangeIsNotRedirected()
{
    QFETCH(int, status);
    TestDemoService elsewhere;
    m_demo->service().forceRedirect(elsewhere.baseUrl(), status, DemoFault::UntilCleared,
                                    QStringLiteral("auth/oauth2/token"));
    const auto running = start(QStringLiteral("Google"));
    QTRY_VERIFY_WITH_TIMEOUT(running->done, 10000);
    QCOMPARE(running->error, failed);
    QCOMPARE(tokenRequests().size(), 1);
    QCOMPARE(elsewhere.service().requests().size(), 0);
}

// The sign-in goes on from the event loop, not inside handleCallback: its continuation may
// destroy the object that delivered the callback, which is still running then.
void OAuthFlowTest::callbackResumesFromTheEventLoop()
{
    m_browser->setWalks(false);
    auto *deliverer = new QObject(this);
    const QPointer<QObject> alive(deliverer);
    auto running = std::make_shared<Running>();
    auto task = [](OAuthFlow *flow, QObject *deliverer,
                   std::shared_ptr<Running> running) -> QCoro::Task<> {
        try {
            running->tokens = co_await flow->signIn(QStringLiteral("Google"));
        } catch (const AuthError &error) {
            running->error = error.message();
        }
        delete deliverer;
        running->done = true;
    };
    QCoro::connect(task(m_flow.get(), deliverer, running), this, [] {});
    QVERIFY(m_flow->isPending());

    // A callback that ends the sign-in at once (no state), so that it would finish inside.
    QVERIFY(m_flow->handleCallback(QUrl(QStringLiteral("morvantide://auth/callback?code=c"))));
    QVERIFY(alive);
    QVERIFY(!running->done);
    QVERIFY(!m_flow->isPending());
    QTRY_VERIFY(running->done);
    QVERIFY(!alive);
    QCOMPARE(running->error, failed);
}

void OAuthFlowTest::exchangeFailures_data()
{
    QTest::addColumn<std::function<void(DemoService &)>>("arrange");
    QTest::addColumn<QString>("message");
    const QString path = QStringLiteral("auth/oauth2/token");

    QTest::newRow("status 500") << std::function<void(DemoService &)>([path](DemoService &s) {
        s.forceStatus(500, 1, path);
    }) << failed;
    // The provider's usual refusal (an OAuth error such as invalid_grant) is an HTTP answer,
    // not a lost connection, although the network layer reports it as an error.
    QTest::newRow("status 400") << std::function<void(DemoService &)>([path](DemoService &s) {
        s.forceStatus(400, 1, path);
    }) << failed;
    QTest::newRow("status 201") << std::function<void(DemoService &)>([path](DemoService &s) {
        s.forceStatus(201, 1, path);
    }) << failed;
    QTest::newRow("not JSON") << std::function<void(DemoService &)>([path](DemoService &s) {
        s.forceFault(DemoFault::Kind::Malformed, 1, path);
    }) << failed;
    QTest::newRow("no id_token") << std::function<void(DemoService &)>([](DemoService &s) {
        s.hostedPages().setTokenAnswer({false, true, true});
    }) << failed;
    QTest::newRow("no refresh_token") << std::function<void(DemoService &)>([](DemoService &s) {
        s.hostedPages().setTokenAnswer({true, false, true});
    }) << failed;
    // No HTTP answer: the network's own description, neither of the flow's messages. The network
    // layer may send a request again on a dropped connection, so every try is dropped.
    // An answer that never stops arriving, a byte every 100 ms, is cut at the exchange's time
    // limit (2 s here) and fails as a lost connection does.
    QTest::newRow("answer drips")
        << std::function<void(DemoService &)>([path](DemoService &s) {
               s.forceDrip(100, DemoFault::UntilCleared, path);
           })
        << QString();
    QTest::newRow("connection dropped")
        << std::function<void(DemoService &)>([path](DemoService &s) {
               s.forceFault(DemoFault::Kind::DropInHeaders, DemoFault::UntilCleared, path);
           })
        << QString();
}

void OAuthFlowTest::exchangeFailures()
{
    QFETCH(std::function<void(DemoService &)>, arrange);
    QFETCH(QString, message);
    arrange(m_demo->service());
    m_flow->setExchangeTimeout(2s);

    const auto running = start(QStringLiteral("SignInWithApple"));
    QTRY_VERIFY_WITH_TIMEOUT(running->done, 10000);
    QVERIFY(!running->tokens);
    QVERIFY(!tokenRequests().isEmpty());
    if (message.isEmpty()) {
        QVERIFY(!running->error.isEmpty());
        QVERIFY2(running->error != failed && running->error != cancelled,
                 qPrintable(running->error));
    } else {
        QCOMPARE(running->error, message);
    }
}

void OAuthFlowTest::endsAsCancelled_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("no callback within five minutes") << QStringLiteral("expiry");
    QTest::newRow("cancelled through the flow") << QStringLiteral("cancel");
    QTest::newRow("replaced by a new sign-in") << QStringLiteral("replace");
    QTest::newRow("flow destroyed") << QStringLiteral("destroy");
}

void OAuthFlowTest::endsAsCancelled()
{
    QFETCH(QString, how);
    m_browser->setWalks(false);
    const auto running = start(QStringLiteral("Google"));
    QVERIFY(m_flow->isPending());

    std::shared_ptr<Running> second;
    if (how == u"expiry") {
        m_clock->advance(4min + 59s);
        QCoreApplication::processEvents();
        QVERIFY(!running->done);
        QVERIFY(m_flow->isPending());
        m_clock->advance(1s);
    } else if (how == u"cancel") {
        m_flow->cancel();
    } else if (how == u"replace") {
        second = start(QStringLiteral("SignInWithApple"));
    } else {
        m_flow.reset();
    }
    QTRY_VERIFY(running->done);
    QCOMPARE(running->error, cancelled);
    QCOMPARE(tokenRequests().size(), 0);

    if (second) {
        // The new sign-in waits on, and the earlier expiry timer does not end it.
        QVERIFY(m_flow->isPending());
        m_clock->advance(4min);
        QVERIFY(!second->done);
        m_flow->cancel();
        QTRY_VERIFY(second->done);
        QCOMPARE(second->error, cancelled);
    } else if (m_flow) {
        QVERIFY(!m_flow->isPending());
        // Nothing is pending any more: a late callback is not taken.
        QVERIFY(!m_flow->handleCallback(QUrl(QStringLiteral("morvantide://auth?code=a&state=b"))));
    }
}

void OAuthFlowTest::callbacks_data()
{
    // How the callback is changed on its way, and how the sign-in ends.
    QTest::addColumn<std::function<QUrl(const QUrl &)>>("change");
    QTest::addColumn<QString>("message");
    using Change = std::function<QUrl(const QUrl &)>;
    const auto withQuery = [](const QUrl &url, const std::function<void(QUrlQuery &)> &edit) {
        QUrlQuery query(url);
        edit(query);
        QUrl changed = url;
        changed.setQuery(query);
        return changed;
    };

    QTest::newRow("state differs by one character") << Change([=](const QUrl &url) {
        return withQuery(url, [](QUrlQuery &query) {
            QString state = query.queryItemValue(QStringLiteral("state"));
            state[state.size() - 1] = state.back() == u'A' ? u'B' : u'A';
            query.removeAllQueryItems(QStringLiteral("state"));
            query.addQueryItem(QStringLiteral("state"), state);
        });
    }) << failed;
    QTest::newRow("no state") << Change([=](const QUrl &url) {
        return withQuery(url, [](QUrlQuery &q) { q.removeAllQueryItems(QStringLiteral("state")); });
    }) << failed;
    QTest::newRow("no code") << Change([=](const QUrl &url) {
        return withQuery(url, [](QUrlQuery &q) { q.removeAllQueryItems(QStringLiteral("code")); });
    }) << failed;
    QTest::newRow("empty code") << Change([=](const QUrl &url) {
        return withQuery(url, [](QUrlQuery &q) {
            q.removeAllQueryItems(QStringLiteral("code"));
            q.addQueryItem(QStringLiteral("code"), QString());
        });
    }) << failed;
    QTest::newRow("provider error instead of code") << Change([](const QUrl &) {
        return QUrl(QStringLiteral("morvantide://auth/callback?error=access_denied"));
    }) << failed;
    QTest::newRow("first of repeated items counts") << Change([=](const QUrl &url) {
        return withQuery(url, [](QUrlQuery &q) {
            q.addQueryItem(QStringLiteral("state"), QStringLiteral("m.other"));
            q.addQueryItem(QStringLiteral("code"), QStringLiteral("other"));
        });
    }) << QString();
    QTest::newRow("scheme in capitals") << Change([](const QUrl &url) {
        return QUrl(QStringLiteral("MORVANTIDE:") + url.toString(QUrl::RemoveScheme));
    }) << QString();
}

void OAuthFlowTest::callbacks()
{
    QFETCH(std::function<QUrl(const QUrl &)>, change);
    QFETCH(QString, message);
    m_browser->setDeliver([this, change](const QUrl &url) {
        // Other addresses reach the app too; only "morvantide" ones are for the flow.
        QVERIFY(!m_flow->handleCallback(QUrl(QStringLiteral("https://example.org/?code=x"))));
        QVERIFY(m_flow->handleCallback(change(url)));
        // Only the first callback is taken.
        QVERIFY(!m_flow->handleCallback(url));
    });

    const auto running = start(QStringLiteral("Google"));
    QTRY_VERIFY_WITH_TIMEOUT(running->done, 10000);
    if (message.isEmpty()) {
        QCOMPARE(running->error, QString());
        QVERIFY(running->tokens);
        QCOMPARE(tokenRequests().size(), 1);
    } else {
        QCOMPARE(running->error, message);
        QCOMPARE(tokenRequests().size(), 0);
    }
}

void OAuthFlowTest::noBrowser()
{
    m_browser->setAvailable(false);
    const auto running = start(QStringLiteral("Google"));
    QTRY_VERIFY(running->done);
    QCOMPARE(running->error, failed);
    QVERIFY(!m_flow->isPending());
}

QTEST_GUILESS_MAIN(OAuthFlowTest)
#include "tst_oauth_flow.moc"
