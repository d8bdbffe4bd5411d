// The identity-provider client against the demo service's identity provider over loopback.

#include "ManualClock.h"
#include "Settle.h"
#include "TestDemoService.h"
#include "auth/AuthError.h"
#include "auth/Cognito.h"
#include "auth/JWT.h"
#include "service/Config.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QtTest>

namespace {

const QString password = IdentityProvider::demoPassword();

// Two rows of signInFailures_data() expect this same text, one for a plain error name and one for
// a prefixed name. The host comes from Config, so the expectation follows the configured site.
QString confirmMessage()
{
    return QStringLiteral("Confirm your email on ") + Config::siteDisplayHost() +
           QStringLiteral(" first, then sign in here.");
}

} // namespace

// Each test signs in or refreshes through a Cognito client and then checks the returned tokens,
// the message of the failure, or the requests the demo service recorded. One service, one clock
// and one network manager are shared by all tests. init() resets the service but leaves m_clock
// alone, so a test that moves the clock sets it back itself.
class TestCognito : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void signInSendsTheWireFormat();
    void signInTokens();
    void signInFailures_data();
    void signInFailures();
    void tooManyTries();
    void unlistedErrorShowsTheProvidersMessage();
    void expiry_data();
    void expiry();
    void refreshKeepsWhatTheAnswerLacks();
    void refreshAttempts_data();
    void refreshAttempts();
    void unreachableProvider();
    void redirectsAreNotFollowed_data();
    void redirectsAreNotFollowed();

private:
    QList<DemoRequest> providerRequests();
    IdentityProvider &provider() { return m_demo.service().identityProvider(); }

    TestDemoService m_demo;
    // Starts at the service's own start time, so expiry times reckoned on either side agree until
    // a test moves one of the clocks.
    ManualClock m_clock{TestDemoService::startTime()};
    QNetworkAccessManager m_network;
    // Must stay declared after the three members above: members are initialised in order of
    // declaration, and this one calls into m_demo and takes the addresses of the other two.
    Cognito m_cognito{&m_network, &m_clock, m_demo.service().identityProviderUrl()};
};

// Qt Test runs this before every test function and every data row. signInSendsTheWireFormat()
// counts on it for an empty request log.
void TestCognito::init()
{
    m_demo.service().reset();
}

// Returns the provider's requests in the order of the service's log. The path is compared whole
// and has no leading slash, so control calls such as "control/idp/answer-shape" are not counted.
QList<DemoRequest> TestCognito::providerRequests()
{
    QList<DemoRequest> requests;
    for (const DemoRequest &request : m_demo.service().requests()) {
        if (request.path == u"idp/") {
            requests.append(request);
        }
    }
    return requests;
}

void TestCognito::signInSendsTheWireFormat()
{
    QCoro::waitFor(m_cognito.signIn(QStringLiteral("free@morvantide.test"), password));

    const QList<DemoRequest> requests = providerRequests();
    QCOMPARE(requests.size(), 1);
    const DemoRequest &request = requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.query.size(), 0);
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-amz-json-1.1"));
    QCOMPARE(request.header("X-Amz-Target"),
             QByteArray("AWSCognitoIdentityProviderService.InitiateAuth"));
    QCOMPARE(request.header("Authorization"), QByteArray());
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QJsonObject expected{
        {QStringLiteral("AuthFlow"), QStringLiteral("USER_PASSWORD_AUTH")},
        {QStringLiteral("AuthParameters"),
         QJsonObject{{QStringLiteral("USERNAME"), QStringLiteral("free@morvantide.test")},
                     {QStringLiteral("PASSWORD"), password}}},
        {QStringLiteral("ClientId"), Config::cognitoClientId()},
    };
    // The whole object is compared, so a member too many fails the test just as a missing one
    // does.
    QCOMPARE(body, expected);

    // "ClientId" is added last and replaces a member of the caller's with that name.
    QCoro::waitFor(m_cognito.call(
        QStringLiteral("InitiateAuth"),
        {{QStringLiteral("AuthFlow"), QStringLiteral("USER_PASSWORD_AUTH")},
         {QStringLiteral("AuthParameters"), body.value(QStringLiteral("AuthParameters"))},
         {QStringLiteral("ClientId"), QStringLiteral("someoneelse")}}));
    // The log now holds both calls; last() picks the second, whose caller passed "someoneelse" as
    // the client id.
    QCOMPARE(QJsonDocument::fromJson(providerRequests().last().body)
                 .object()
                 .value(QStringLiteral("ClientId"))
                 .toString(),
             Config::cognitoClientId());
}

// Uses two accounts because they differ in the device key: the provider gives one to demo@ and
// none to free@.
void TestCognito::signInTokens()
{
    const Tokens tokens =
        QCoro::waitFor(m_cognito.signIn(QStringLiteral("demo@morvantide.test"), password));

    QVERIFY(!tokens.refreshToken.isEmpty());
    QCOMPARE(tokens.email, std::optional<QString>(QStringLiteral("demo@morvantide.test")));
    // The optional is tested before it is dereferenced, so a missing key is reported as a failed
    // check.
    QVERIFY(tokens.deviceKey && !tokens.deviceKey->isEmpty());
    // The default lifetime is one hour. Both clocks stand at the same time here, so this does not
    // show which of them counts; expiry() moves them apart to tell.
    QCOMPARE(tokens.expiresAt, m_clock.now().addSecs(3600));
    // The service accepts what the provider issued.
    QCOMPARE(m_demo.service().accountForToken(tokens.idToken)->email,
             QStringLiteral("demo@morvantide.test"));

    const Tokens free =
        QCoro::waitFor(m_cognito.signIn(QStringLiteral("free@morvantide.test"), password));
    // A key the answer lacks must come back as an empty optional, not as an empty string: refresh
    // decides by its presence whether a second attempt is possible.
    QCOMPARE(free.deviceKey, std::optional<QString>());
}

void TestCognito::signInFailures_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("typedPassword");
    QTest::addColumn<QString>("control"); // a control call made first, relative to the base
    QTest::addColumn<QString>("message");

    const QString mismatch = QStringLiteral("That email and password don't match.");
    const QString failed = QStringLiteral("Sign-in failed. Please try again.");
    QTest::newRow("wrong password") << QStringLiteral("free@morvantide.test")
                                    << QStringLiteral("nope") << QString() << mismatch;
    QTest::newRow("unknown user") << QStringLiteral("nobody@morvantide.test") << password
                                  << QString() << mismatch;
    QTest::newRow("not confirmed") << QStringLiteral("unconfirmed@morvantide.test") << password
                                   << QString() << confirmMessage();
    // "%23" is an encoded "#"; written plainly it would begin the URL's fragment and never reach
    // the service. The error name then arrives behind "provider.errors#", and the message must be
    // the same as in the row above, so the client has to recognise the name despite its prefix.
    QTest::newRow("error name with a prefix")
        << QStringLiteral("unconfirmed@morvantide.test") << password
        << QStringLiteral("control/idp/answer-shape?typePrefix=provider.errors%23")
        << confirmMessage();
    QTest::newRow("password reset required")
        << QStringLiteral("reset@morvantide.test") << password << QString()
        << QStringLiteral("Reset your password on ") + Config::siteDisplayHost() +
               QStringLiteral(", then sign in here.");
    QTest::newRow("challenge instead of tokens")
        << QStringLiteral("mfa@morvantide.test") << password << QString()
        << QStringLiteral("This account needs an extra sign-in step. Sign in on ") +
               Config::siteDisplayHost() + QStringLiteral(" once, then try again.");
    QTest::newRow("no refresh token") << QStringLiteral("free@morvantide.test") << password
                                      << QStringLiteral("control/idp/answer-shape?refreshToken=0")
                                      << QStringLiteral("Sign-in did not return a session.");
    // The answer carries tokens, yet the sign-in must fail: a success status other than 200 is not
    // accepted.
    QTest::newRow("status 201 with tokens")
        << QStringLiteral("free@morvantide.test") << password
        << QStringLiteral("control/idp/answer-shape?status=201") << failed;
    QTest::newRow("status 500, no error name")
        << QStringLiteral("free@morvantide.test") << password
        << QStringLiteral("control/status?code=500&path=idp") << failed;
    // The wrong password makes the provider answer with an error, whose name cannot be read from
    // the malformed body. The general message is expected, not the mismatch one.
    QTest::newRow("error answer not JSON")
        << QStringLiteral("free@morvantide.test") << QStringLiteral("nope")
        << QStringLiteral("control/malformed?path=idp") << failed;
    // The same fault with the right password. The status is 200 but no tokens can be read, so the
    // client reports it just as it reports a challenge that came in place of tokens.
    QTest::newRow("status 200 not JSON")
        << QStringLiteral("free@morvantide.test") << password
        << QStringLiteral("control/malformed?path=idp")
        << QStringLiteral("This account needs an extra sign-in step. Sign in on ") +
               Config::siteDisplayHost() + QStringLiteral(" once, then try again.");
}

void TestCognito::signInFailures()
{
    QFETCH(QString, email);
    QFETCH(QString, typedPassword);
    QFETCH(QString, control);
    QFETCH(QString, message);

    // Rows with a control call change how the provider answers before the sign-in is made. The
    // path is relative and is resolved against the service's base URL.
    if (!control.isEmpty()) {
        QNetworkRequest request(m_demo.baseUrl().resolved(QUrl(control)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain"));
        // The caller owns the reply that post() returns; the unique_ptr deletes it at the end of
        // this block.
        std::unique_ptr<QNetworkReply> reply(m_network.post(request, QByteArray()));
        QCoro::waitFor(qCoro(reply.get()).waitForFinished());
        // If the control call failed, the provider would answer in its usual way and the row would
        // test something else.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    }
    QCOMPARE(failureOf(m_cognito.signIn(email, typedPassword)), message);
}

// Uses up the permitted failures, each still reported as a mismatch, and then tries the right
// password. That it is refused as well shows that the limit holds whatever password comes next.
void TestCognito::tooManyTries()
{
    const QString email = QStringLiteral("free@morvantide.test");
    for (int i = 0; i < IdentityProvider::MaxFailures; ++i) {
        QCOMPARE(failureOf(m_cognito.signIn(email, QStringLiteral("wrong"))),
                 QStringLiteral("That email and password don't match."));
    }
    QCOMPARE(failureOf(m_cognito.signIn(email, password)),
             QStringLiteral("Too many tries. Wait a minute and try again."));
}

// Asks for a flow the provider rejects with an error the client has no wording of its own for, so
// the provider's text must come through. Only its beginning is compared; the full message is
// printed on failure.
void TestCognito::unlistedErrorShowsTheProvidersMessage()
{
    const QString message = failureOf(m_cognito.call(
        QStringLiteral("InitiateAuth"), {{QStringLiteral("AuthFlow"), QStringLiteral("CUSTOM")}}));
    QVERIFY2(message.startsWith(QLatin1String("1 validation error detected")), qPrintable(message));
}

void TestCognito::expiry_data()
{
    QTest::addColumn<bool>("expClaim");
    QTest::addColumn<QString>("expiresIn"); // "omit" or seconds
    QTest::addColumn<int>("expectedSeconds");

    // The provider's tokens live two hours here; the answer may say otherwise.
    QTest::newRow("the token's exp wins over ExpiresIn") << true << QStringLiteral("300") << 7200;
    QTest::newRow("no exp: ExpiresIn") << false << QStringLiteral("300") << 300;
    QTest::newRow("neither: an hour") << false << QStringLiteral("omit") << 3600;
}

// Sets the token's lifetime, its "exp" claim and the answer's ExpiresIn apart from one another, so
// the resulting expiry shows which source the client used.
void TestCognito::expiry()
{
    QFETCH(bool, expClaim);
    QFETCH(QString, expiresIn);
    QFETCH(int, expectedSeconds);

    provider().setIdTokenLifetime(std::chrono::hours(2));
    IdentityProvider::AnswerShape shape;
    shape.expClaim = expClaim;
    if (expiresIn == u"omit") {
        shape.expiresIn = IdentityProvider::AnswerShape::ExpiresIn::Omitted;
    } else {
        shape.expiresIn = IdentityProvider::AnswerShape::ExpiresIn::Fixed;
        shape.fixedExpiresIn = expiresIn.toInt();
    }
    provider().setAnswerShape(shape);
    // The client's clock is ahead of the provider's by a minute: "now" is the client's own.
    m_clock.setNow(TestDemoService::startTime().addSecs(60));

    const Tokens tokens =
        QCoro::waitFor(m_cognito.signIn(QStringLiteral("free@morvantide.test"), password));
    // Checks that the answer shape took effect: without this, a token that still had "exp" could
    // mislead the rows meant for the fallbacks.
    QCOMPARE(JWT::exp(tokens.idToken).has_value(), expClaim);
    // "exp" is an absolute time set by the provider's clock, while ExpiresIn and the one-hour
    // default count from the client's clock, a minute ahead. Measured from the start time, the
    // three rows expect 7200, 60 + 300 = 360 and 60 + 3600 = 3660 seconds.
    const QDateTime base = expClaim ? TestDemoService::startTime() : m_clock.now();
    QCOMPARE(tokens.expiresAt, base.addSecs(expectedSeconds));
    m_clock.setNow(TestDemoService::startTime());
}

// Signs in, lets half an hour pass and refreshes. The refresh token, device key and email must be
// carried over from the old tokens, while the identity token and its expiry are new.
void TestCognito::refreshKeepsWhatTheAnswerLacks()
{
    const Tokens signedIn =
        QCoro::waitFor(m_cognito.signIn(QStringLiteral("demo@morvantide.test"), password));
    // Both clocks move together, or the provider and the client would disagree about the present
    // time.
    m_demo.advance(std::chrono::minutes(30));
    m_clock.advance(std::chrono::minutes(30));

    const Tokens renewed = QCoro::waitFor(m_cognito.refresh(signedIn));
    QVERIFY(renewed.idToken != signedIn.idToken);
    QCOMPARE(renewed.refreshToken, signedIn.refreshToken);
    QCOMPARE(renewed.deviceKey, signedIn.deviceKey);
    QCOMPARE(renewed.email, signedIn.email);
    // The first expiry is 3600 seconds after the start; the renewed one is 1800 + 3600 = 5400,
    // which is 30 minutes later.
    QCOMPARE(renewed.expiresAt, signedIn.expiresAt.addSecs(30 * 60));
    m_demo.setNow(TestDemoService::startTime());
    m_clock.setNow(TestDemoService::startTime());
}

// The "requests" column gives the number of refresh calls expected. A refused first attempt is
// followed by a second only if a device key is held, even when the true cause is a revoked token,
// so that row expects two calls and still ends in failure.
void TestCognito::refreshAttempts_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("withDeviceKey");
    QTest::addColumn<bool>("revokeRefreshToken");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("message"); // "(no error)" for success

    const QString ended = QStringLiteral("Your session ended. Please sign in again.");
    const QString success = QStringLiteral("(no error)");
    QTest::newRow("plain refresh")
        << QStringLiteral("free@morvantide.test") << false << false << 1 << success;
    QTest::newRow("device key needed: second attempt carries it")
        << QStringLiteral("device@morvantide.test") << true << false << 2 << success;
    QTest::newRow("device key needed but not known")
        << QStringLiteral("device@morvantide.test") << false << false << 1 << ended;
    QTest::newRow("revoked, no device key")
        << QStringLiteral("free@morvantide.test") << false << true << 1 << ended;
    QTest::newRow("revoked, with device key")
        << QStringLiteral("demo@morvantide.test") << true << true << 2 << ended;
}

void TestCognito::refreshAttempts()
{
    QFETCH(QString, email);
    QFETCH(bool, withDeviceKey);
    QFETCH(bool, revokeRefreshToken);
    QFETCH(int, requests);
    QFETCH(QString, message);

    Tokens tokens = QCoro::waitFor(m_cognito.signIn(email, password));
    // Confirms what the provider issued before the row alters it: of the accounts used here only
    // free@ gets no device key. The row "device key needed but not known" therefore starts with a
    // key, which is dropped below.
    QCOMPARE(tokens.deviceKey.has_value(), withDeviceKey || email != u"free@morvantide.test");
    if (!withDeviceKey) {
        tokens.deviceKey.reset();
    }
    if (revokeRefreshToken) {
        provider().revokeRefreshToken(tokens.refreshToken);
    }
    // Removes the sign-in from the log, so that the count below covers the refresh alone.
    m_demo.service().clearRequests();

    QCOMPARE(failureOf(m_cognito.refresh(tokens)), message);
    const QList<DemoRequest> sent = providerRequests();
    QCOMPARE(sent.size(), requests);
    for (int i = 0; i < sent.size(); ++i) {
        const QJsonObject body = QJsonDocument::fromJson(sent[i].body).object();
        QCOMPARE(body.value(QStringLiteral("AuthFlow")).toString(),
                 QStringLiteral("REFRESH_TOKEN_AUTH"));
        QJsonObject parameters{{QStringLiteral("REFRESH_TOKEN"), tokens.refreshToken}};
        // The first attempt must go without the key and the second with it. A second request is
        // expected only in rows that keep their device key, and the size check above has already
        // passed, so the optional holds a value here.
        if (i == 1) {
            parameters.insert(QStringLiteral("DEVICE_KEY"), *tokens.deviceKey);
        }
        QCOMPARE(body.value(QStringLiteral("AuthParameters")).toObject(), parameters);
    }
}

void TestCognito::unreachableProvider()
{
    // Listening without naming a port lets the system choose a free one. Once the server is closed
    // again nothing listens there, and a connection to that port is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/idp/").arg(closed.serverPort()));
    closed.close();

    Cognito cognito(&m_network, &m_clock, url);
    const QString unreachable =
        QStringLiteral("Can't reach the sign-in service. Check your connection.");
    QCOMPARE(failureOf(cognito.signIn(QStringLiteral("free@morvantide.test"), password)),
             unreachable);

    // A provider that accepts the connection but never answers: the time-out ends the wait.
    QCOMPARE(failureOf(m_cognito.signIn(QStringLiteral("free@morvantide.test"), password)),
             QStringLiteral("(no error)"));
    m_demo.service().forceFault(DemoFault::Kind::Stall, 1, QStringLiteral("idp"));
    Cognito impatient(&m_network, &m_clock, m_demo.service().identityProviderUrl());
    // A short time-out keeps the test quick. It is set on a client of its own, so that m_cognito
    // keeps its time-out for the other tests.
    impatient.setTransferTimeout(std::chrono::milliseconds(200));
    QCOMPARE(failureOf(impatient.signIn(QStringLiteral("free@morvantide.test"), password)),
             unreachable);
}

// The provider's answer sends the client to another server (a second demo service, another
// origin): a password or a refresh token must never arrive there, in any form.
void TestCognito::redirectsAreNotFollowed_data()
{
    QTest::addColumn<bool>("refresh");
    QTest::addColumn<int>("status");
    // The statuses differ in what a following client would send: 307 and 308 repeat the method and
    // the body, while 302 commonly turns a POST into a GET. Neither kind may reach the other
    // server.
    for (const int status : {302, 307, 308}) {
        QTest::addRow("sign-in, %d", status) << false << status;
        QTest::addRow("refresh, %d", status) << true << status;
    }
}

void TestCognito::redirectsAreNotFollowed()
{
    QFETCH(bool, refresh);
    QFETCH(int, status);
    TestDemoService elsewhere;
    Tokens held;
    if (refresh) {
        // Must come before forceRedirect(), since the sign-in that obtains the tokens would
        // otherwise be redirected too.
        held = QCoro::waitFor(m_cognito.signIn(QStringLiteral("free@morvantide.test"), password));
    }
    m_demo.service().forceRedirect(elsewhere.baseUrl(), status, DemoFault::UntilCleared,
                                   QStringLiteral("idp/"));

    // settle() keeps the outcome as a value, so the test can check that the task finished and what
    // type of error it ended with, not just the message.
    const auto result =
        refresh ? settle(m_cognito.refresh(held))
                : settle(m_cognito.signIn(QStringLiteral("free@morvantide.test"), password));
    QVERIFY(result.finished);
    QVERIFY(result.errorAs<AuthError>());
    QCOMPARE(result.errorAs<AuthError>()->message(),
             QStringLiteral("Sign-in failed. Please try again."));
    // Even a request without a body would count here, so a redirect followed as a plain GET fails
    // the test too.
    QCOMPARE(elsewhere.service().requests().size(), 0);
    m_demo.service().clearFaults();
}

QTEST_GUILESS_MAIN(TestCognito)
#include "tst_cognito.moc"
