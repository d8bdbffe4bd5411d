// End to end: the service client with the session as its token source, against the demo
// service and its identity provider over loopback, with a real keyring on a private bus.

#include "ManualClock.h"
#include "Settle.h"
#include "TestDemoService.h"
#include "auth/Cognito.h"
#include "auth/KeychainSecretStore.h"
#include "auth/Session.h"
#include "auth/TokenStore.h"
#include "service/API.h"
#include "service/APIError.h"

#include <QNetworkAccessManager>
#include <QtTest>

class TestSessionAPI : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void revokedIdTokenIsRenewedOnce();
    void endedSessionSignsOut();
    void badRequestIsAnAnswer();

private:
    QList<DemoRequest> requestsTo(const QString &pathPrefix);

    TestDemoService m_demo;
    ManualClock m_clock{TestDemoService::startTime()};
    QNetworkAccessManager m_network;
    Cognito m_cognito{&m_network, &m_clock, m_demo.service().identityProviderUrl()};
    KeychainSecretStore m_secrets;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<API> m_api;
    Tokens m_signedIn;
};

void TestSessionAPI::init()
{
    m_demo.service().reset();
    m_session = std::make_unique<Session>(&m_secrets, &m_cognito, &m_clock);
    m_api = std::make_unique<API>(&m_network, m_session.get(), m_demo.baseUrl());
    QCoro::waitFor(m_session->waitLoaded());
    m_signedIn = QCoro::waitFor(
        m_cognito.signIn(QStringLiteral("demo@morvantide.test"), IdentityProvider::demoPassword()));
    m_session->set(m_signedIn);
    m_demo.service().clearRequests();
}

void TestSessionAPI::cleanup()
{
    // The keyring answers through the event loop: a case ends once its tokens are written, so
    // that no write is still waiting for its answer when the next case (or the program) ends.
    QCoro::waitFor(m_session->waitSaved());
}

QList<DemoRequest> TestSessionAPI::requestsTo(const QString &pathPrefix)
{
    QList<DemoRequest> requests;
    for (const DemoRequest &request : m_demo.service().requests()) {
        if (request.path.startsWith(pathPrefix)) {
            requests.append(request);
        }
    }
    return requests;
}

void TestSessionAPI::revokedIdTokenIsRenewedOnce()
{
    m_demo.service().identityProvider().revokeIdToken(m_signedIn.idToken);

    const FeedPage page =
        QCoro::waitFor(m_api->feed(QStringLiteral("all-insights"), std::nullopt, 40));
    QVERIFY(!page.items.isEmpty());

    const QList<DemoRequest> feed = requestsTo(QStringLiteral("api/feed/"));
    QCOMPARE(feed.size(), 2);
    QCOMPARE(feed[0].bearerToken(), std::optional<QString>(m_signedIn.idToken));
    QVERIFY(m_session->tokens()->idToken != m_signedIn.idToken);
    QCOMPARE(feed[1].bearerToken(), std::optional<QString>(m_session->tokens()->idToken));
    QCOMPARE(requestsTo(QStringLiteral("idp/")).size(), 1);

    // The renewed token stays in use: no more renewals.
    QCoro::waitFor(m_api->feed(QStringLiteral("all-insights"), std::nullopt, 40));
    QCOMPARE(requestsTo(QStringLiteral("idp/")).size(), 1);
    QCoro::waitFor(m_session->waitSaved());
    QCOMPARE(QCoro::waitFor(TokenStore::load(&m_secrets)), m_session->tokens());
}

void TestSessionAPI::endedSessionSignsOut()
{
    IdentityProvider &provider = m_demo.service().identityProvider();
    provider.revokeIdToken(m_signedIn.idToken);
    provider.revokeRefreshToken(m_signedIn.refreshToken);

    QCOMPARE(failureOf(m_api->follows()), QStringLiteral("Please sign in again."));
    QCOMPARE(requestsTo(QStringLiteral("api/settings/follows")).size(), 1);
    // A remembered device gets its second attempt, which the provider rejects as well.
    QCOMPARE(requestsTo(QStringLiteral("idp/")).size(), 2);
    QVERIFY(!m_session->isSignedIn());
    QCoro::waitFor(m_session->waitSaved());
    QCOMPARE(QCoro::waitFor(TokenStore::load(&m_secrets)), std::optional<Tokens>());
}

void TestSessionAPI::badRequestIsAnAnswer()
{
    m_demo.service().forceStatus(400, 1, QStringLiteral("api/feed"));
    QCOMPARE(failureOf(m_api->feed(QStringLiteral("prs"), std::nullopt, 40)),
             QStringLiteral("Request failed (400)."));
}

QTEST_GUILESS_MAIN(TestSessionAPI)
#include "tst_session_api.moc"
