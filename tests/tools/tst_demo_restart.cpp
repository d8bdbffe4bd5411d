// A returning user across a restart of the demo service, seen from outside: the built demo
// service and the built app, each started twice as the run command starts them, on one private
// session bus with one real keyring (run through with-session-bus.sh, WITH_X=1). The session
// the app keeps must still be good after the demo service restarts with its state folder.

#include "BuildTree.h"
#include "LoopbackClient.h"
#include "auth/Cognito.h"
#include "auth/KeychainSecretStore.h"
#include "auth/TokenStore.h"
#include "service/Clock.h"
#include "service/Config.h"

#include "DemoService.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {} // namespace

class TestDemoRestart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void returningUser_data();
    void returningUser();

private:
    //! Starts the demo service and waits until it listens.
    void startDemo(bool fresh);
    void stop(std::unique_ptr<QProcess> &process);
    void startApp();
    //! The bearer tokens the app sent for its follows, in order. The app asks for them only
    //! after its profile request (signed too) was answered and its session still stands.
    QStringList bearers();
    std::optional<Tokens> storedSession();

    quint16 m_port = 0;
    QString m_base;
    std::unique_ptr<QTemporaryDir> m_scratch;
    std::unique_ptr<QProcess> m_demo;
    std::unique_ptr<QProcess> m_app;
    std::unique_ptr<KeychainSecretStore> m_secrets;
    LoopbackClient m_client;
};

void TestDemoRestart::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run through with-session-bus.sh");
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run with WITH_X=1");
}

void TestDemoRestart::init()
{
    m_scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(m_scratch->isValid());
    m_port = freePort();
    m_base = u"http://127.0.0.1:%1/"_s.arg(m_port);
    // The keyring item the app keeps this provider's session under.
    m_secrets = std::make_unique<KeychainSecretStore>(
        Config::keychainService(),
        Config::sessionKeyFor(QUrl(m_base + u"idp/"_s, QUrl::StrictMode),
                              QUrl(m_base + u"auth"_s, QUrl::StrictMode)));
    QCoro::waitFor(TokenStore::save(m_secrets.get(), std::nullopt));
}

void TestDemoRestart::cleanup()
{
    stop(m_app);
    stop(m_demo);
    if (m_secrets)
        QCoro::waitFor(TokenStore::save(m_secrets.get(), std::nullopt));
    m_secrets.reset();
    m_scratch.reset();
}

void TestDemoRestart::startDemo(bool fresh)
{
    m_demo = std::make_unique<QProcess>();
    m_demo->setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{u"--port"_s, QString::number(m_port), u"--state"_s,
                          m_scratch->filePath(u"demo-state"_s)};
    if (fresh)
        arguments << u"--fresh"_s;
    m_demo->start(buildDir() + u"/bin/morvantide-demo-service"_s, arguments);
    QVERIFY(m_demo->waitForStarted());
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (said += m_demo->readAll()).contains("listening on " + m_base.toUtf8()) ||
            m_demo->state() != QProcess::Running,
        said.constData(), 10000);
    QVERIFY2(m_demo->state() == QProcess::Running, said.constData());
}

void TestDemoRestart::stop(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    process->terminate();
    if (!process->waitForFinished(10000)) {
        process->kill();
        process->waitForFinished();
    }
    process.reset();
}

void TestDemoRestart::startApp()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // As the run command starts it: every address at the demo service.
    environment.insert(u"MORVANTIDE_API_BASE"_s, m_base);
    environment.insert(u"MORVANTIDE_SITE_BASE"_s, m_base);
    environment.insert(u"MORVANTIDE_COGNITO_DOMAIN"_s, m_base + u"auth"_s);
    environment.insert(u"MORVANTIDE_COGNITO_ENDPOINT"_s, m_base + u"idp/"_s);
    environment.insert(u"MORVANTIDE_UPDATE_FEED_URL"_s, m_base + u"desktop/linux/update.json"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    m_app = std::make_unique<QProcess>();
    m_app->setProcessEnvironment(environment);
    m_app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_app->start(buildDir() + u"/bin/morvantide"_s, {});
    QVERIFY(m_app->waitForStarted());
}

QStringList TestDemoRestart::bearers()
{
    QStringList tokens;
    const LoopbackAnswer log = m_client.get(QUrl(m_base + u"control/requests"_s));
    for (const QJsonValue &request : QJsonDocument::fromJson(log.body).array()) {
        if (request[u"path"].toString() != u"api/settings/follows"_s)
            continue;
        for (const QJsonValue &header : request[u"headers"].toArray()) {
            const QString value = header[1].toString();
            if (header[0].toString().compare(u"Authorization"_s, Qt::CaseInsensitive) == 0 &&
                value.startsWith(u"Bearer "_s))
                tokens.append(value.mid(7));
        }
    }
    return tokens;
}

std::optional<Tokens> TestDemoRestart::storedSession()
{
    return QCoro::waitFor(TokenStore::load(m_secrets.get()));
}

void TestDemoRestart::returningUser_data()
{
    QTest::addColumn<bool>("fresh");
    // The user comes back after the identity token has expired (the next morning, say): the app
    // renews it with the refresh token of the first run before it asks the service.
    QTest::addColumn<bool>("expired");
    // Faults the restarted service starts with (control/<name>?<query>).
    QTest::addColumn<QString>("fault");

    QTest::newRow("identity token still valid") << false << false << QString();
    QTest::newRow("identity token expired") << false << true << QString();
    QTest::newRow("restarted service answers late")
        << false << true << u"delay?ms=2500&count=all"_s;
    // What the user saw before: the session ends at the restart.
    QTest::newRow("restarted fresh") << true << false << QString();
}

void TestDemoRestart::returningUser()
{
    QFETCH(bool, fresh);
    QFETCH(bool, expired);
    QFETCH(QString, fault);

    startDemo(false);
    if (QTest::currentTestFailed())
        return;
    // The user signed in once, as the app's sign-in does; the app keeps the tokens.
    {
        QNetworkAccessManager network;
        SystemClock clock;
        Cognito cognito(&network, &clock, QUrl(m_base + u"idp/"_s), DemoService::clientId());
        const Tokens tokens = QCoro::waitFor(
            cognito.signIn(DemoService::demoEmail(), IdentityProvider::demoPassword()));
        QCoro::waitFor(TokenStore::save(m_secrets.get(), tokens));
    }

    startApp();
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(!bearers().isEmpty(), 30000);
    QCOMPARE(m_client.get(QUrl(m_base + u"api/auth/me"_s), bearers().constLast()).status, 200);
    stop(m_app);
    stop(m_demo);
    std::optional<Tokens> saved = storedSession();
    QVERIFY(saved.has_value());
    if (expired) {
        saved->expiresAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
        QCoro::waitFor(TokenStore::save(m_secrets.get(), saved));
    }

    startDemo(fresh);
    if (QTest::currentTestFailed())
        return;
    if (!fault.isEmpty())
        QCOMPARE(m_client.post(QUrl(m_base + u"control/"_s + fault)).status, 200);
    startApp();
    if (fresh) {
        // The saved session is refused and ends: the next start would ask for the password.
        QTRY_VERIFY_WITH_TIMEOUT(!storedSession().has_value(), 30000);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!bearers().isEmpty(), 30000);
    // The requests the app signs are accepted: no 401, no renewal refused, no sign-in form (it
    // would have asked for no follows).
    QCOMPARE(m_client.get(QUrl(m_base + u"api/auth/me"_s), bearers().constLast()).status, 200);
    QCOMPARE(bearers().constLast() != saved->idToken, expired);
    stop(m_app);
    const std::optional<Tokens> kept = storedSession();
    QVERIFY(kept.has_value());
    QCOMPARE(kept->email, std::optional<QString>(DemoService::demoEmail()));
}

QTEST_MAIN(TestDemoRestart)
#include "tst_demo_restart.moc"
