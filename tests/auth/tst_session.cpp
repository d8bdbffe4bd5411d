// The session's token hand-out and renewal, with a manual clock, the demo identity provider over
// loopback and a real keyring on a private bus (tests/support/with-session-bus.sh).

#include "ManualClock.h"
#include "TestDemoService.h"
#include "auth/Cognito.h"
#include "auth/KeychainSecretStore.h"
#include "auth/Session.h"
#include "auth/TokenStore.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// One password serves every account these tests sign in with.
const QString password = IdentityProvider::demoPassword();

//! The real keyring store, counting the writes that reach it.
class CountingSecretStore final : public SecretStore
{
public:
    // The keyring store is borrowed, not owned, and has to outlive this wrapper.
    explicit CountingSecretStore(SecretStore *keyring) : m_keyring(keyring) {}

    QCoro::Task<std::optional<QByteArray>> read() override { return m_keyring->read(); }
    QCoro::Task<bool> write(std::optional<QByteArray> data) override
    {
        // Counted when the call is made, before the returned task is awaited, so a write that
        // fails or one that clears the entry counts as well.
        ++writes;
        return m_keyring->write(std::move(data));
    }

    int writes = 0;

private:
    SecretStore *m_keyring;
};

} // namespace

// Session decides by m_clock when a token needs renewing, m_cognito carries the exchange to
// m_demo, and the outcome is saved through m_secrets. The tests judge it from outside: by the
// requests the provider received, the signals emitted and what can be read back from the keyring.
// The identity tokens used here live 3600 seconds, which the time arithmetic below builds on.
class TestSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void signedOutGivesNothing();
    void renewalMargin_data();
    void renewalMargin();
    void concurrentCallersShareOneRenewal_data();
    void concurrentCallersShareOneRenewal();
    void rejectedRenewalSignsOut();
    void unreachableProviderKeepsTheToken();
    void failedRenewalWritesNothing_data();
    void failedRenewalWritesNothing();
    void lateRenewalIsDropped_data();
    void lateRenewalIsDropped();
    void oneRenewalAcrossSignOutAndIn();
    void emailAndPublication();

private:
    Tokens signIn(const QString &email);
    //! Moves the client's and the service's clocks together.
    void advance(std::chrono::milliseconds by);
    int refreshExchanges() const;
    std::optional<Tokens> storedTokens();

    // Members are destroyed in reverse order, so the session goes before the secret store, Cognito
    // and the clock whose addresses it was given. The network manager and the secret store are not
    // recreated by init() and serve every test.
    std::unique_ptr<TestDemoService> m_demo;
    std::unique_ptr<ManualClock> m_clock;
    QNetworkAccessManager m_network;
    std::unique_ptr<Cognito> m_cognito;
    KeychainSecretStore m_secrets;
    std::unique_ptr<Session> m_session;
};

void TestSession::init()
{
    m_demo = std::make_unique<TestDemoService>();
    // The client starts at the service's own time; otherwise the expiry times the provider issues
    // would be off against the session's clock.
    m_clock = std::make_unique<ManualClock>(TestDemoService::startTime());
    m_cognito = std::make_unique<Cognito>(&m_network, m_clock.get(),
                                          m_demo->service().identityProviderUrl());
    // The keyring's content outlives a test. It is emptied before the session is built, because
    // the session loads what is stored and would otherwise begin signed in with the previous
    // test's tokens.
    QCoro::waitFor(TokenStore::save(&m_secrets, std::nullopt));
    m_session = std::make_unique<Session>(&m_secrets, m_cognito.get(), m_clock.get());
    QCoro::waitFor(m_session->waitLoaded());
}

// Letting the last save finish keeps it from landing in the keyring after the next init() has
// emptied it. The session is then destroyed here because init() replaces the clock and Cognito it
// was built on.
void TestSession::cleanup()
{
    QCoro::waitFor(m_session->waitSaved());
    m_session.reset();
}

// Signs in at the provider directly and hands the result to the session. On return the keyring
// holds the same tokens and the request log is empty, so later counts start at zero without the
// sign-in's own exchanges. The returned tokens are the baseline for telling whether a renewal
// happened.
Tokens TestSession::signIn(const QString &email)
{
    const Tokens tokens = QCoro::waitFor(m_cognito->signIn(email, password));
    m_session->set(tokens);
    QCoro::waitFor(m_session->waitSaved());
    m_demo->service().clearRequests();
    return tokens;
}

void TestSession::advance(std::chrono::milliseconds by)
{
    m_clock->advance(by);
    m_demo->advance(by);
}

// Counts refresh requests since the log was last cleared. A request counts once it arrives, even
// if its answer is stalled or broken off.
int TestSession::refreshExchanges() const
{
    int count = 0;
    for (const DemoRequest &request : m_demo->service().requests()) {
        count += request.path == u"idp/" && request.body.contains("REFRESH_TOKEN_AUTH");
    }
    return count;
}

// Reads the keyring itself, not the session's memory, so callers first wait for waitSaved();
// otherwise they could see the state before a pending write.
std::optional<Tokens> TestSession::storedTokens()
{
    return QCoro::waitFor(TokenStore::load(&m_secrets));
}

void TestSession::signedOutGivesNothing()
{
    // With no tokens there is nothing to renew: even a forced call gives an empty result and sends
    // no request.
    QCOMPARE(QCoro::waitFor(m_session->idToken(false)), std::optional<QString>());
    QCOMPARE(QCoro::waitFor(m_session->idToken(true)), std::optional<QString>());
    QCOMPARE(m_demo->service().requests().size(), 0);
}

void TestSession::renewalMargin_data()
{
    QTest::addColumn<int>("secondsLeft");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("renews");

    // This row and the next pin the boundary: at 121 seconds the held token is handed out, at 120
    // it is renewed. The last row shows that force ignores the margin.
    QTest::newRow("121 s left") << 121 << false << false;
    QTest::newRow("120 s left") << 120 << false << true;
    QTest::newRow("expired") << -5 << false << true;
    QTest::newRow("forced with an hour left") << 3600 << true << true;
}

void TestSession::renewalMargin()
{
    QFETCH(int, secondsLeft);
    QFETCH(bool, force);
    QFETCH(bool, renews);

    const Tokens tokens = signIn(QStringLiteral("free@morvantide.test"));
    // Moves time until exactly secondsLeft remain: with 3600 seconds to go, 121 advances by 3479,
    // and -5 advances by 3605, five seconds past the expiry.
    advance(std::chrono::seconds(m_clock->now().secsTo(tokens.expiresAt) - secondsLeft));

    const std::optional<QString> token = QCoro::waitFor(m_session->idToken(force));
    QCOMPARE(refreshExchanges(), renews ? 1 : 0);
    QVERIFY(token);
    // Checks both directions at once: a renewal has to bring a different token, and no renewal has
    // to leave the old one.
    QCOMPARE(*token != tokens.idToken, renews);
    QCOMPARE(m_session->tokens()->idToken, *token);
    if (renews) {
        QCOMPARE(m_session->tokens()->expiresAt, m_clock->now().addSecs(3600));
    }
}

void TestSession::concurrentCallersShareOneRenewal_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<int>("exchanges");

    QTest::newRow("plain refresh") << QStringLiteral("free@morvantide.test") << 1;
    // The first attempt fails without the device key; the second carries it.
    QTest::newRow("device key needed") << QStringLiteral("device@morvantide.test") << 2;
}

void TestSession::concurrentCallersShareOneRenewal()
{
    QFETCH(QString, email);
    QFETCH(int, exchanges);

    const Tokens tokens = signIn(email);
    // Leaves 60 seconds, inside the 120-second margin, so unforced calls renew.
    advance(std::chrono::seconds(3600 - 60));

    std::vector<QCoro::Task<std::optional<QString>>> callers;
    for (int i = 0; i < 5; ++i) {
        // QCoro tasks start running when called, not when awaited. The first call therefore has
        // the renewal under way before the others arrive, and all five are waiting on it before
        // any result is collected.
        callers.push_back(m_session->idToken(false));
    }
    QVERIFY(m_session->isRefreshing());
    QList<std::optional<QString>> results;
    for (auto &caller : callers) {
        results.append(QCoro::waitFor(caller));
    }

    QCOMPARE(refreshExchanges(), exchanges);
    QVERIFY(results.first());
    QVERIFY(*results.first() != tokens.idToken);
    for (const auto &result : results) {
        QCOMPARE(result, results.first());
    }
    QVERIFY(!m_session->isRefreshing());
    QCOMPARE(m_session->tokens()->idToken, *results.first());
    // The provider's renewal replaces the identity token only; the refresh token has to be carried
    // over, or the next renewal would have nothing to send.
    QCOMPARE(m_session->tokens()->refreshToken, tokens.refreshToken);
    QCoro::waitFor(m_session->waitSaved());
    QCOMPARE(storedTokens(), m_session->tokens());
}

void TestSession::rejectedRenewalSignsOut()
{
    const Tokens tokens = signIn(QStringLiteral("free@morvantide.test"));
    // Gives the sign-out an account record to clear. The spies are attached after this, so they
    // count only what the rejection causes.
    m_session->setMe(Me{QStringLiteral("free@morvantide.test"), std::nullopt, false});
    m_demo->service().identityProvider().revokeRefreshToken(tokens.refreshToken);
    QSignalSpy tokensChanged(m_session.get(), &Session::tokensChanged);
    QSignalSpy meChanged(m_session.get(), &Session::meChanged);

    std::vector<QCoro::Task<std::optional<QString>>> callers;
    for (int i = 0; i < 3; ++i) {
        // The token still has its full hour, so only a forced call reaches the provider and learns
        // of the revocation.
        callers.push_back(m_session->idToken(true));
    }
    for (auto &caller : callers) {
        // A refused renewal reaches every waiting caller as an empty result, not as an exception.
        QCOMPARE(QCoro::waitFor(caller), std::optional<QString>());
    }

    QCOMPARE(refreshExchanges(), 1);
    QVERIFY(!m_session->isSignedIn());
    QVERIFY(!m_session->me());
    // Three callers waited, but the sign-out happens and is announced once.
    QCOMPARE(tokensChanged.count(), 1);
    QCOMPARE(meChanged.count(), 1);
    QCoro::waitFor(m_session->waitSaved());
    QCOMPARE(storedTokens(), std::optional<Tokens>());
}

void TestSession::unreachableProviderKeepsTheToken()
{
    const Tokens tokens = signIn(QStringLiteral("free@morvantide.test"));
    // With 30 seconds left the token is due for renewal but still valid, so it remains worth
    // handing out when the renewal fails.
    advance(std::chrono::seconds(3600 - 30));
    // Every answer breaks off; the network layer may try a dropped exchange once more itself.
    m_demo->service().forceFault(DemoFault::Kind::DropInHeaders, DemoFault::UntilCleared,
                                 QStringLiteral("idp"));

    // Unlike a refusal, a lost connection says nothing about the refresh token, so the user stays
    // signed in.
    QCOMPARE(QCoro::waitFor(m_session->idToken(false)), std::optional<QString>(tokens.idToken));
    QVERIFY(refreshExchanges() >= 1);
    QCOMPARE(m_session->tokens(), std::optional<Tokens>(tokens));
    QCoro::waitFor(m_session->waitSaved());
    QCOMPARE(storedTokens(), std::optional<Tokens>(tokens));

    // The next request tries again, and this time the provider answers.
    m_demo->service().clearFaults();
    // No force is needed: the failed attempt left the expiry unchanged, so the token is still
    // inside the margin.
    const std::optional<QString> renewed = QCoro::waitFor(m_session->idToken(false));
    QVERIFY(renewed && *renewed != tokens.idToken);
}

void TestSession::failedRenewalWritesNothing_data()
{
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("status"); // the provider's answer; 0: every answer breaks off

    // Each poll asks for a token that is about to expire; the provider cannot be reached.
    QTest::newRow("expiring, provider unreachable") << false << 0;
    // Each poll's request is refused, and the retry forces a renewal; the provider fails.
    QTest::newRow("forced, provider fails") << true << 500;
}

void TestSession::failedRenewalWritesNothing()
{
    // The tokens in the keyring are the ones the session holds: a renewal that keeps them does
    // not write them again (a delete, then an add, which a kill or a lock between the two would
    // turn into a lost sign-in).
    QFETCH(bool, force);
    QFETCH(int, status);

    // A second session on the same keyring, so that its writes pass the counter; m_session stays
    // idle here. The store is declared first because it has to outlive the session using it.
    CountingSecretStore secrets(&m_secrets);
    Session session(&secrets, m_cognito.get(), m_clock.get());
    QCoro::waitFor(session.waitLoaded());
    const Tokens tokens =
        QCoro::waitFor(m_cognito->signIn(QStringLiteral("free@morvantide.test"), password));
    session.set(tokens);
    QCoro::waitFor(session.waitSaved());
    QCOMPARE(secrets.writes, 1);
    // The same sign-in again changes nothing, and writes nothing either.
    session.set(tokens);
    QCoro::waitFor(session.waitSaved());
    QCOMPARE(secrets.writes, 1);

    // The unforced row needs a token inside the margin before it will try to renew; the forced row
    // tries at any age.
    if (!force) {
        advance(std::chrono::seconds(3600 - 30));
    }
    if (status != 0) {
        m_demo->service().forceStatus(status, DemoFault::UntilCleared, QStringLiteral("idp"));
    } else {
        m_demo->service().forceFault(DemoFault::Kind::DropInHeaders, DemoFault::UntilCleared,
                                     QStringLiteral("idp"));
    }
    // In the unforced row the polls come with 30, 15 and 0 seconds left, so the old token is still
    // handed out at the very moment it expires.
    for (int poll = 0; poll < 3; ++poll) {
        // Clearing the log each time proves that this poll made its own attempt, and not just an
        // earlier one.
        m_demo->service().clearRequests();
        QCOMPARE(QCoro::waitFor(session.idToken(force)), std::optional<QString>(tokens.idToken));
        QVERIFY(refreshExchanges() >= 1);
        // A write still under way has to reach the counter before the total is judged.
        QCoro::waitFor(session.waitSaved());
        advance(std::chrono::seconds(15));
    }
    QCOMPARE(secrets.writes, 1);
    QCOMPARE(session.tokens(), std::optional<Tokens>(tokens));
    QCOMPARE(storedTokens(), std::optional<Tokens>(tokens));

    // A renewal that brings new tokens writes them, once.
    m_demo->service().clearFaults();
    const std::optional<QString> renewed = QCoro::waitFor(session.idToken(force));
    QVERIFY(renewed && *renewed != tokens.idToken);
    QCoro::waitFor(session.waitSaved());
    // One write for the sign-in and one for the renewal; the failed polls added none.
    QCOMPARE(secrets.writes, 2);
    QCOMPARE(storedTokens(), session.tokens());
}

void TestSession::lateRenewalIsDropped_data()
{
    QTest::addColumn<bool>("signInAgain");

    QTest::newRow("signed out meanwhile") << false;
    QTest::newRow("signed out and in as someone else meanwhile") << true;
}

void TestSession::lateRenewalIsDropped()
{
    QFETCH(bool, signInAgain);

    signIn(QStringLiteral("free@morvantide.test"));
    // The provider holds on to the refresh until the faults are cleared.
    m_demo->service().forceFault(DemoFault::Kind::Stall, 1, QStringLiteral("idp"));
    auto caller = m_session->idToken(true);
    // The sign-out must come while the request is held at the provider, not before it was sent, or
    // there would be no late answer to drop.
    QTRY_COMPARE(m_demo->service().stalledRequests(), 1);

    m_session->signOut();
    std::optional<Tokens> other;
    if (signInAgain) {
        // Gets through although the refresh is still held: the fault was set for one request, and
        // the refresh used it up.
        other = QCoro::waitFor(m_cognito->signIn(QStringLiteral("demo@morvantide.test"), password));
        m_session->set(*other);
    }
    // Attached after the sign-out and the new sign-in, so any signal counted would come from the
    // late answer.
    QSignalSpy tokensChanged(m_session.get(), &Session::tokensChanged);
    m_demo->service().clearFaults();

    const std::optional<QString> result = QCoro::waitFor(caller);
    // The caller gets what the session holds now: the new user's token, or nothing when signed
    // out, but not the token renewed for the old user.
    QCOMPARE(result, other ? std::optional<QString>(other->idToken) : std::nullopt);
    QCOMPARE(m_session->tokens(), other);
    QCOMPARE(tokensChanged.count(), 0);
    QCoro::waitFor(m_session->waitSaved());
    QCOMPARE(storedTokens(), other);
}

void TestSession::oneRenewalAcrossSignOutAndIn()
{
    signIn(QStringLiteral("free@morvantide.test"));
    const Tokens other =
        QCoro::waitFor(m_cognito->signIn(QStringLiteral("demo@morvantide.test"), password));
    m_demo->service().clearRequests();
    // The provider holds on to every exchange until the faults are cleared.
    m_demo->service().forceFault(DemoFault::Kind::Stall, DemoFault::UntilCleared,
                                 QStringLiteral("idp"));
    auto orphaned = m_session->idToken(true);
    QTRY_COMPARE(m_demo->service().stalledRequests(), 1);

    // Signed out and in again while that renewal hangs; the new user's token is rejected too.
    m_session->signOut();
    m_session->set(other);
    auto caller = m_session->idToken(true);
    QTest::qWait(300);
    // The orphan, and the sign-out's revocation of its refresh token (which stalls too).
    QCOMPARE(m_demo->service().stalledRequests(), 2);
    QCOMPARE(refreshExchanges(), 1);
    QVERIFY(m_session->isRefreshing());

    // Once the orphan is answered (and dropped), the new user's renewal goes out, on its own.
    m_demo->service().clearFaults();
    const std::optional<QString> renewed = QCoro::waitFor(caller);
    QCOMPARE(refreshExchanges(), 2);
    QVERIFY(renewed && *renewed != other.idToken);
    QCOMPARE(m_session->tokens()->idToken, *renewed);
    QCOMPARE(m_session->tokens()->refreshToken, other.refreshToken);
    QVERIFY(QCoro::waitFor(orphaned).has_value());
    QCOMPARE(m_session->tokens()->idToken, *renewed);
    QVERIFY(!m_session->isRefreshing());
    QCoro::waitFor(m_session->waitSaved());
    QCOMPARE(storedTokens(), m_session->tokens());
}

void TestSession::emailAndPublication()
{
    // Attached before the first sign-in, so the counts below run over the whole test.
    QSignalSpy tokensChanged(m_session.get(), &Session::tokensChanged);
    QSignalSpy emailChanged(m_session.get(), &Session::emailChanged);
    QSignalSpy meChanged(m_session.get(), &Session::meChanged);

    const Tokens tokens = signIn(QStringLiteral("free@morvantide.test"));
    QCOMPARE(m_session->email(), std::optional<QString>(QStringLiteral("free@morvantide.test")));
    m_session->set(tokens); // the same record again: nothing changed, nothing stored
    QCOMPARE(tokensChanged.count(), 1);
    QCOMPARE(emailChanged.count(), 1);

    // The account's address wins over the token's.
    const Me me{QStringLiteral("renamed@morvantide.test"), QStringLiteral("pro"), true};
    m_session->setMe(me);
    // An equal record is not a change, so it emits nothing.
    m_session->setMe(me);
    QCOMPARE(meChanged.count(), 1);
    QCOMPARE(m_session->email(), std::optional<QString>(QStringLiteral("renamed@morvantide.test")));
    // The address moves three times in all: from none to the token's, then to the account's, and
    // back to none at sign-out.
    QCOMPARE(emailChanged.count(), 2);

    m_session->signOut();
    QCOMPARE(m_session->email(), std::optional<QString>());
    // Signing out twice is harmless to listeners: the counts below hold one change for signing in
    // or setting the account and one for clearing it, with nothing from this call.
    m_session->signOut();
    QCOMPARE(tokensChanged.count(), 2);
    QCOMPARE(meChanged.count(), 2);
    QCOMPARE(emailChanged.count(), 3);
    QCoro::waitFor(m_session->waitSaved());
    QCOMPARE(storedTokens(), std::optional<Tokens>());
}

// Runs under a QCoreApplication, which supplies the event loop that waitFor() needs without
// requiring a display.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
