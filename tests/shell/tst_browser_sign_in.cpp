// The browser sign-in end to end on a private session bus with a real keyring: this test process
// is the running instance (org.freedesktop.Application, the flow and the session); a stand-in
// browser walks the demo service's hosted pages to the "morvantide" URL and hands it on by
// launching the built application with it, as the desktop launches the scheme's handler.

#include "ManualClock.h"
#include "StandInBrowser.h"
#include "TestDemoService.h"
#include "auth/AuthError.h"
#include "auth/Cognito.h"
#include "auth/KeychainSecretStore.h"
#include "auth/OAuthFlow.h"
#include "auth/Session.h"
#include "auth/TokenStore.h"
#include "service/Config.h"
#include "shell/SingleInstance.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

namespace {

// Outcome of one signIn() call, shared between its coroutine and the test that polls it. Both hold
// it through a shared_ptr, so a coroutine that ends after the test function has returned still
// writes to live memory.
struct Running
{
    bool done = false;
    QString error;
};

} // namespace

class BrowserSignInTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void signsInThroughTheRunningInstance();
    void stateChangedOnTheWayFails();
    void callbackWithoutPendingSignInChangesNothing();

private:
    std::shared_ptr<Running> signIn(const QString &provider);
    //! Launches the application with the URL and waits until it has handed it over and ended.
    void launchWith(const QUrl &url);
    int tokenRequests();

    std::unique_ptr<TestDemoService> m_demo;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<StandInBrowser> m_browser;
    std::unique_ptr<KeychainSecretStore> m_secrets;
    std::unique_ptr<Cognito> m_cognito;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<OAuthFlow> m_flow;
    std::unique_ptr<SingleInstance> m_instance;
    // One entry for each URL handed over: what handleCallback() returned for it.
    QList<bool> m_taken;
    // Applied to the callback URL just before launchWith(). The deliver function reads it at the
    // moment of delivery, so a case can replace it after init() has run.
    std::function<QUrl(const QUrl &)> m_change;
    // Stays -1 until a launched process has finished, so waiting for 0 also waits for the process
    // to end.
    int m_launchExitCode = -1;
};

void BrowserSignInTest::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run through with-session-bus.sh");
}

void BrowserSignInTest::init()
{
    m_demo = std::make_unique<TestDemoService>();
    m_network = std::make_unique<QNetworkAccessManager>();
    m_clock = std::make_unique<ManualClock>();
    m_browser = std::make_unique<StandInBrowser>(m_network.get());
    m_secrets = std::make_unique<KeychainSecretStore>();
    // The keyring outlives a single case, so it is emptied before the session loads from it; the
    // check below relies on starting signed out.
    QCoro::waitFor(m_secrets->write(std::nullopt));
    m_cognito =
        std::make_unique<Cognito>(m_network.get(), m_clock.get(),
                                  m_demo->url(QStringLiteral("idp/")), DemoService::clientId());
    m_session = std::make_unique<Session>(m_secrets.get(), m_cognito.get(), m_clock.get());
    QCoro::waitFor(m_session->waitLoaded());
    QVERIFY(!m_session->isSignedIn());

    m_flow = std::make_unique<OAuthFlow>(m_network.get(), m_browser.get(), m_clock.get(),
                                         OAuthFlow::Endpoints{m_demo->baseUrl(),
                                                              m_demo->url(QStringLiteral("auth")),
                                                              DemoService::clientId()});
    m_instance = std::make_unique<SingleInstance>(Config::appId(), QDBusConnection::sessionBus());
    // This process must own the application's name first; otherwise the launched binary would not
    // find it as the running instance to hand the URL to.
    QCOMPARE(m_instance->start({}), SingleInstance::Role::Primary);
    // What the application does with addresses handed to it.
    connect(m_instance.get(), &SingleInstance::openRequested, this,
            [this](const QList<QUrl> &urls) {
                for (const QUrl &url : urls) {
                    m_taken.append(m_flow->handleCallback(url));
                }
            });
    m_change = [](const QUrl &url) { return url; };
    m_browser->setDeliver([this](const QUrl &url) { launchWith(m_change(url)); });
    m_taken.clear();
    m_launchExitCode = -1;
}

void BrowserSignInTest::cleanup()
{
    // Released in the reverse order of init(), because the later objects were given bare pointers
    // to the earlier ones.
    m_instance.reset();
    m_flow.reset();
    // A sign-in still waiting for the browser ends as cancelled once its flow is gone, through
    // the event loop: let it end before the next case (or the program) does.
    QCoreApplication::sendPostedEvents();
    // The coroutine in signIn() holds the session as a bare pointer, so the session goes only
    // after that coroutine has had its chance to end.
    m_session.reset();
    m_cognito.reset();
    m_secrets.reset();
    m_browser.reset();
    m_clock.reset();
    m_network.reset();
    m_demo.reset();
}

std::shared_ptr<Running> BrowserSignInTest::signIn(const QString &provider)
{
    auto running = std::make_shared<Running>();
    // As the sign-in view does: the flow's tokens go to the session.
    auto task = [](OAuthFlow *flow, Session *session, QString provider,
                   std::shared_ptr<Running> running) -> QCoro::Task<> {
        // On success error stays empty, and done is set last on both paths, so a test that sees
        // done can read the final error and session.
        try {
            session->set(co_await flow->signIn(provider));
        } catch (const AuthError &error) {
            running->error = error.message();
        }
        running->done = true;
    };
    // The coroutine gets everything as parameters, which are copied into its frame. Captures would
    // live in the lambda object, which is destroyed when this function returns, while the sign-in
    // is still waiting.
    QCoro::connect(task(m_flow.get(), m_session.get(), provider, running), this, [] {});
    return running;
}

void BrowserSignInTest::launchWith(const QUrl &url)
{
    // Started without blocking: the launched application hands its URL to this same process over
    // D-Bus, which needs the event loop here to keep running. A program that cannot start emits no
    // finished(), so the exit code stays -1 and the waiting test fails.
    auto *process = new QProcess(this);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(process, &QProcess::finished, this, [this, process](int exitCode) {
        m_launchExitCode = exitCode;
        process->deleteLater();
    });
    process->start(qEnvironmentVariable("MORVANTIDE_TEST_BINARY_DIR") +
                       QStringLiteral("/bin/morvantide"),
                   {url.toString(QUrl::FullyEncoded)});
}

int BrowserSignInTest::tokenRequests()
{
    int count = 0;
    for (const DemoRequest &request : m_demo->service().requests()) {
        // The comparison adds 1 or 0. The service is new for each case, so the count covers the
        // current case alone.
        count += request.path == u"auth/oauth2/token";
    }
    return count;
}

void BrowserSignInTest::signsInThroughTheRunningInstance()
{
    const auto running = signIn(QStringLiteral("Google"));
    QTRY_VERIFY_WITH_TIMEOUT(running->done, 20000);
    QCOMPARE(running->error, QString());
    QCOMPARE(m_browser->failure(), QString());
    // The flow can complete before the launched process has exited, so the exit code needs its own
    // wait.
    QTRY_COMPARE(m_launchExitCode, 0);
    QCOMPARE(m_taken, QList<bool>{true});

    QVERIFY(m_session->isSignedIn());
    const Tokens tokens = *m_session->tokens();
    QVERIFY(!tokens.deviceKey.has_value());
    QVERIFY(m_demo->service().accountForToken(tokens.idToken).has_value());
    // The session keeps them in the keyring.
    QCoro::waitFor(m_session->waitSaved());
    // A second store reads what the keyring really holds, not what the session has in memory.
    KeychainSecretStore other;
    QCOMPARE(QCoro::waitFor(TokenStore::load(&other)), std::optional<Tokens>(tokens));

    // Without a device key, the first renewal is sent once, without one.
    const std::optional<QString> renewed = QCoro::waitFor(m_session->idToken(true));
    QVERIFY(renewed.has_value());
    QList<DemoRequest> renewals;
    for (const DemoRequest &request : m_demo->service().requests()) {
        // Cognito was given the "idp/" address in init(), while the code exchange goes to
        // "auth/oauth2/token", so this picks out the renewals.
        if (request.path == u"idp/") {
            renewals.append(request);
        }
    }
    QCOMPARE(renewals.size(), 1);
    QVERIFY(renewals.first().body.contains("REFRESH_TOKEN_AUTH"));
    QVERIFY(!renewals.first().body.contains("DEVICE_KEY"));
    QVERIFY(m_session->isSignedIn());
}

void BrowserSignInTest::stateChangedOnTheWayFails()
{
    m_change = [](const QUrl &url) {
        QUrlQuery query(url);
        QString state = query.queryItemValue(QStringLiteral("state"));
        // Changes one character and always yields a different state: "m.def" becomes "m.xef", and
        // an x at that position becomes y. The state must have at least three characters.
        state[2] = state[2] == u'x' ? u'y' : u'x';
        query.removeAllQueryItems(QStringLiteral("state"));
        query.addQueryItem(QStringLiteral("state"), state);
        QUrl changed = url;
        changed.setQuery(query);
        return changed;
    };
    const auto running = signIn(QStringLiteral("SignInWithApple"));
    QTRY_VERIFY_WITH_TIMEOUT(running->done, 20000);
    QCOMPARE(running->error, QStringLiteral("Sign-in failed. Please try again."));
    QTRY_COMPARE(m_launchExitCode, 0);
    // The altered state is refused before the code is exchanged, so the service never sees a token
    // request.
    QCOMPARE(tokenRequests(), 0);
    QVERIFY(!m_session->isSignedIn());
}

void BrowserSignInTest::callbackWithoutPendingSignInChangesNothing()
{
    // Created before the launch, so that no change of tokens can slip by uncounted.
    QSignalSpy tokensChanged(m_session.get(), &Session::tokensChanged);
    launchWith(QUrl(QStringLiteral("morvantide://auth/callback?code=abc&state=m.def")));
    QTRY_COMPARE_WITH_TIMEOUT(m_launchExitCode, 0, 20000);
    // The application still exits with 0, since it did hand the URL over; the refusal shows only
    // here. Waiting for it first makes the checks below run after the callback was handled.
    QTRY_COMPARE(m_taken, QList<bool>{false});
    QCOMPARE(tokenRequests(), 0);
    QVERIFY(!m_session->isSignedIn());
    QCOMPARE(tokensChanged.size(), 0);
}

QTEST_GUILESS_MAIN(BrowserSignInTest)
#include "tst_browser_sign_in.moc"
