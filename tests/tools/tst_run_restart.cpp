// The run command run twice, as a user quits and starts it again: scripts/run.sh with what is
// built, its demo service and the app, on one private bus with a real keyring, a panel that hosts
// the tray icon and a real notification server (run through with-session-bus.sh with
// WITH_TRAY=sni and WITH_NOTIFICATIONS=1). Nothing the first run showed may come back as new in
// the second: no alert, no unseen count.

#include "BuildTree.h"
#include "LoopbackClient.h"
#include "NotificationServerProbe.h"
#include "auth/Cognito.h"
#include "auth/KeychainSecretStore.h"
#include "auth/TokenStore.h"
#include "service/Clock.h"
#include "service/Config.h"

#include "DemoService.h"

#include <QCoroTask>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TestRunRestart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void restartShowsNothingOld_data();
    void restartShowsNothingOld();

    //! A tray icon's tooltip changed: what it says now is kept.
    void toolTipChanged(const QDBusMessage &message);

private:
    //! The title of the tooltip of the item at service and path, as a panel reads it.
    static std::optional<QString> toolTipOf(const QString &service, const QString &path);
    //! The tooltips of the items the panel hosts.
    static QStringList hostedToolTips();
    //! Starts scripts/run.sh with the app arguments, in a process group of its own as a
    //! terminal runs it; waits until its demo service listens.
    void startRun(const QStringList &appArguments);
    //! Ctrl-C in the terminal: SIGINT to the whole group. Waits until the script ended.
    void stopRun();
    //! How many requests for feed pages (signed with a token, or any) the demo service answered.
    int signedFeedRequests() { return feedRequests(true); }
    int feedRequests(bool signedOnly = false);

    quint16 m_port = 0;
    QString m_base;
    QString m_config;
    QTemporaryDir m_scratch;
    std::unique_ptr<QProcess> m_run;
    QByteArray m_said;
    QStringList m_toolTips;
    LoopbackClient m_client;
};

void TestRunRestart::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run through with-session-bus.sh");
    QVERIFY2(NotificationServerProbe::serverExpected(), "run with WITH_NOTIFICATIONS=1");
    QVERIFY2(qEnvironmentVariable("WITH_TRAY") == u"sni"_s, "run with WITH_TRAY=sni");
    QVERIFY(m_scratch.isValid());
    QVERIFY(QDBusConnection::sessionBus().connect(QString(), QString(),
                                                  u"org.kde.StatusNotifierItem"_s, u"NewToolTip"_s,
                                                  this, SLOT(toolTipChanged(QDBusMessage))));
}

void TestRunRestart::cleanup()
{
    stopRun();
}

void TestRunRestart::toolTipChanged(const QDBusMessage &message)
{
    if (const std::optional<QString> title = toolTipOf(message.service(), message.path()))
        m_toolTips.append(*title);
}

QStringList TestRunRestart::hostedToolTips()
{
    QDBusMessage ask = QDBusMessage::createMethodCall(
        u"org.kde.StatusNotifierWatcher"_s, u"/StatusNotifierWatcher"_s,
        u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    ask << u"org.kde.StatusNotifierWatcher"_s << u"RegisteredStatusNotifierItems"_s;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, 5000);
    QStringList tips;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return tips;
    // "<service><path>", or the service alone for the usual path.
    for (const QString &item :
         reply.arguments().first().value<QDBusVariant>().variant().toStringList()) {
        const qsizetype slash = item.indexOf(u'/');
        const QString service = slash < 0 ? item : item.left(slash);
        const QString path = slash < 0 ? u"/StatusNotifierItem"_s : item.mid(slash);
        if (const std::optional<QString> title = toolTipOf(service, path))
            tips.append(*title);
    }
    return tips;
}

std::optional<QString> TestRunRestart::toolTipOf(const QString &service, const QString &path)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(
        service, path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    ask << u"org.kde.StatusNotifierItem"_s << u"ToolTip"_s;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // (icon name, pictures, title, text)
    const QDBusArgument tip =
        reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
    QString iconName, title, text;
    tip.beginStructure();
    tip >> iconName;
    tip.beginArray();
    while (!tip.atEnd()) {
        int w = 0, h = 0;
        QByteArray bytes;
        tip.beginStructure();
        tip >> w >> h >> bytes;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title >> text;
    tip.endStructure();
    return title;
}

void TestRunRestart::startRun(const QStringList &appArguments)
{
    m_run = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"MORVANTIDE_RUN_SETUP"_s, u"0"_s);
    environment.insert(u"MORVANTIDE_BUILD_DIR"_s, buildDir());
    environment.insert(u"MORVANTIDE_DEMO_PORT"_s, QString::number(m_port));
    environment.insert(u"MORVANTIDE_DEMO_STATE"_s, m_scratch.filePath(u"demo-state"_s));
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    // The app's settings of this row's user, kept from run to run.
    environment.insert(u"XDG_CONFIG_HOME"_s, m_config);
    m_run->setProcessEnvironment(environment);
    m_run->setProcessChannelMode(QProcess::MergedChannels);
    // A terminal's job: the script, its demo service and the app share one process group.
    m_run->setChildProcessModifier([] { ::setpgid(0, 0); });
    m_run->start(u"bash"_s, QStringList{qEnvironmentVariable("MORVANTIDE_TEST_SOURCE_DIR") +
                                        u"/scripts/run.sh"_s} +
                                appArguments);
    QVERIFY(m_run->waitForStarted());
    m_said.clear();
    QTRY_VERIFY2_WITH_TIMEOUT((m_said += m_run->readAll()).contains("Demo service:") ||
                                  m_run->state() != QProcess::Running,
                              m_said.constData(), 20000);
    QVERIFY2(m_run->state() == QProcess::Running, m_said.constData());
    // Only the stories of the start-up backlog: none is published while the test looks.
    QCOMPARE(m_client.post(QUrl(m_base + u"control/story-interval?seconds=86400"_s)).status, 200);
}

void TestRunRestart::stopRun()
{
    if (!m_run)
        return;
    if (m_run->state() == QProcess::Running) {
        ::kill(-pid_t(m_run->processId()), SIGINT);
        if (!m_run->waitForFinished(15000)) {
            ::kill(-pid_t(m_run->processId()), SIGKILL);
            m_run->waitForFinished();
        }
    }
    m_said += m_run->readAll();
    m_run.reset();
}

int TestRunRestart::feedRequests(bool signedOnly)
{
    int count = 0;
    const LoopbackAnswer log = m_client.get(QUrl(m_base + u"control/requests"_s));
    for (const QJsonValue &request : QJsonDocument::fromJson(log.body).array()) {
        if (!request[u"path"].toString().startsWith(u"api/feed/"_s))
            continue;
        if (!signedOnly) {
            ++count;
            continue;
        }
        for (const QJsonValue &header : request[u"headers"].toArray()) {
            if (header[0].toString().compare(u"Authorization"_s, Qt::CaseInsensitive) == 0 &&
                header[1].toString().startsWith(u"Bearer "_s))
                ++count;
        }
    }
    return count;
}

void TestRunRestart::restartShowsNothingOld_data()
{
    QTest::addColumn<QStringList>("appArguments");
    // As the README says: the feed opens a moment after the start.
    QTest::newRow("run command") << QStringList();
    // Started as at login the app opens nothing, so the icon's count stays as it is.
    QTest::newRow("run command, app as at login") << QStringList{u"--at-login"_s};
}

void TestRunRestart::restartShowsNothingOld()
{
    QFETCH(QStringList, appArguments);
    const bool atLogin = appArguments.contains(u"--at-login"_s);
    m_port = freePort();
    m_base = u"http://127.0.0.1:%1/"_s.arg(m_port);
    const QString row = m_scratch.filePath(QString::number(m_port));
    m_config = row + u"/config"_s;
    QVERIFY(QDir().mkpath(m_config));
    const QString stateDir = m_scratch.filePath(u"demo-state"_s);
    QDir(stateDir).removeRecursively();

    // Signed in before: the session the app keeps in the keyring, issued by the demo service that
    // the run command starts, with its state folder.
    KeychainSecretStore secrets(Config::keychainService(),
                                Config::sessionKeyFor(QUrl(m_base + u"idp/"_s, QUrl::StrictMode),
                                                      QUrl(m_base + u"auth"_s, QUrl::StrictMode)));
    startRun(appArguments);
    if (QTest::currentTestFailed())
        return;
    {
        QNetworkAccessManager network;
        SystemClock clock;
        Cognito cognito(&network, &clock, QUrl(m_base + u"idp/"_s), DemoService::clientId());
        const Tokens tokens = QCoro::waitFor(
            cognito.signIn(DemoService::demoEmail(), IdentityProvider::demoPassword()));
        QCoro::waitFor(TokenStore::save(&secrets, tokens));
    }
    // The first start took its first page, and took it as seen.
    QTRY_VERIFY_WITH_TIMEOUT(feedRequests() > 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!hostedToolTips().isEmpty(), 20000);
    QTest::qWait(1500);
    stopRun();

    // Quit and start again, now signed in. Stories came in while the app was not running (some
    // about the account's companies): this run alerts for them, and counts them as unseen
    // unless the feed opens.
    startRun(appArguments);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_client.post(QUrl(m_base + u"control/stories?count=9"_s)).status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(signedFeedRequests() > 0, 30000);
    NotificationServerProbe probe;
    QTRY_VERIFY_WITH_TIMEOUT(probe.displayed() > 0, 20000);
    QTest::qWait(2000); // every alert of the page shown
    probe.closeAll();
    QStringList before = hostedToolTips();
    QCOMPARE(before.size(), 1);
    QCOMPARE(before.first(), atLogin ? u"Morvantide \u2014 9 new stories"_s : u"Morvantide"_s);
    stopRun();

    // The README's way again: what the previous run showed is not new.
    m_toolTips.clear();
    startRun(appArguments);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(signedFeedRequests() > 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!hostedToolTips().isEmpty(), 10000);
    // Alerts and the count come within moments of the first page (a notification server may
    // take its time to show an alert).
    QTest::qWait(4000);
    const QList<NotificationServerProbe::Shown> alerts = probe.closeAll();
    QStringList shown;
    for (const NotificationServerProbe::Shown &alert : alerts)
        shown.append(alert.summary + u": "_s + alert.body);
    QVERIFY2(alerts.isEmpty(), qPrintable(shown.join(u"; "_s)));
    // The count is what it was when the app quit: the stories never opened, and nothing more.
    m_toolTips += hostedToolTips();
    for (const QString &tip : std::as_const(m_toolTips))
        QVERIFY2(tip == u"Morvantide"_s || tip == before.first(),
                 qPrintable(m_toolTips.join(u"; "_s)));
    QCOMPARE(hostedToolTips(), before);
    stopRun();
    QCoro::waitFor(TokenStore::save(&secrets, std::nullopt));
}

QTEST_MAIN(TestRunRestart)
#include "tst_run_restart.moc"
