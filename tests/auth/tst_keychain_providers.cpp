// The keychains people use, run as their users run them: the sign-in kept through the Secret
// Service of KeePassXC (a database opened at the start, its Secret Service integration on, a
// group exposed, every other setting at its default) and of gnome-keyring, each the only one on
// the private bus (with-session-bus.sh, WITH_KEYRING). The store and the session are wired as
// the application wires them, against the demo service's identity provider over loopback.
//
// A restart is a process of its own (this program, started with --later-run): the keychain sees
// a new client, as it does when the app starts again. The keychains' dialogs are real windows on
// the private X display, answered with keys sent through the window system.

#include "ManualClock.h"
#include "NextLine.h"
#include "TestDemoService.h"

#include "auth/AuthError.h"
#include "auth/Cognito.h"
#include "auth/KeychainSecretStore.h"
#include "auth/Session.h"
#include "auth/TokenStore.h"
#include "service/Config.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString password = u"demo-password"_s;
const QString service = u"org.freedesktop.secrets"_s;

QString provider()
{
    return qEnvironmentVariable("KEYCHAIN_PROVIDER", u"gnome-keyring"_s);
}

//! Runs the event loop until done() holds or the time is up; whether it holds.
bool waitUntil(const std::function<bool()> &done, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

QDBusMessage secretsCall(const QString &path, const QString &interface, const QString &method,
                         const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
}

//! Every item the keychain holds for a key, locked or not.
QList<QDBusObjectPath> itemsFor(const QString &key)
{
    const QMap<QString, QString> attributes =
        KeychainSecretStore::searchAttributes(Config::keychainService(), key);
    const QDBusMessage reply =
        secretsCall(u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s,
                    u"SearchItems"_s, {QVariant::fromValue(attributes)});
    if (reply.arguments().size() < 2) {
        return {};
    }
    return qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)) +
           qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
}

QString labelOf(const QDBusObjectPath &item)
{
    const QDBusMessage reply =
        secretsCall(item.path(), u"org.freedesktop.DBus.Properties"_s, u"Get"_s,
                    {u"org.freedesktop.Secret.Item"_s, u"Label"_s});
    return reply.arguments().isEmpty()
               ? QString()
               : qdbus_cast<QDBusVariant>(reply.arguments().at(0)).variant().toString();
}

//! The windows on the display whose name matches, by xdotool.
QStringList windowsNamed(const QString &pattern)
{
    QProcess search;
    search.start(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, pattern});
    search.waitForFinished(5000);
    return QString::fromUtf8(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

//! The windows a process shows, by xdotool.
QStringList windowsOf(qint64 pid)
{
    QProcess search;
    search.start(u"xdotool"_s,
                 {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid), u"."_s});
    search.waitForFinished(5000);
    return QString::fromUtf8(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

//! Whether the window still shows.
bool isShowing(const QString &window)
{
    QProcess info;
    info.start(u"xwininfo"_s, {u"-id"_s, window});
    info.waitForFinished(5000);
    return info.readAllStandardOutput().contains("IsViewable");
}

//! Keys typed into a window through the window system, as a person types them, until it closes
//! (a key sent before the window had the keyboard is typed again; the text replaces what the
//! field holds).
void typeInto(const QString &window, const QStringList &keys, const QString &text = {})
{
    for (int attempt = 0; attempt < 3 && isShowing(window); ++attempt) {
        QProcess::execute(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, window});
        QTest::qWait(300);
        if (!text.isEmpty()) {
            QProcess::execute(u"xdotool"_s, {u"key"_s, u"ctrl+a"_s});
            QProcess::execute(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"50"_s, text});
        }
        for (const QString &key : keys) {
            QProcess::execute(u"xdotool"_s, {u"key"_s, key});
        }
        const QDeadlineTimer closed(3000);
        while (isShowing(window) && !closed.hasExpired()) {
            QTest::qWait(100);
        }
    }
}

//! The entries of KeePassXC's database file, once it has saved its changes (it saves each a
//! moment after it is made).
QString databaseListing()
{
    QTest::qWait(1500);
    QProcess list;
    list.start(u"keepassxc-cli"_s,
               {u"ls"_s, u"-R"_s, u"-f"_s, qEnvironmentVariable("KEEPASSXC_DATABASE")});
    list.write(qEnvironmentVariable("KEYRING_PASSWORD", u"pw"_s).toUtf8() + '\n');
    list.closeWriteChannel();
    if (!list.waitForFinished(10000)) {
        list.kill();
        list.waitForFinished(3000);
    }
    return QString::fromUtf8(list.readAllStandardOutput());
}

//! What a renewal with these tokens comes to: "renewed", or the provider's refusal.
QCoro::Task<QString> renewalOutcome(Cognito *cognito, Tokens tokens)
{
    try {
        (void)co_await cognito->refresh(tokens);
        co_return u"renewed"_s;
    } catch (const AuthError &error) {
        co_return error.message();
    }
}

//! A later start of the app: the session over the application's item, with the time limit named
//! on the command line. Says "loaded signed in" or "loaded signed out" once the start-up read has
//! finished (or has run out of time while the keychain asks its user), then "signed in" when a
//! late answer signs the user in. Ends when its standard input closes.
int laterRun(const QStringList &arguments)
{
    const QString settingsPath = arguments.value(2);
    const std::chrono::milliseconds limit(arguments.value(3).toInt());
    ManualClock clock(TestDemoService::startTime());
    QNetworkAccessManager network;
    Cognito cognito(&network, &clock, QUrl(u"http://127.0.0.1:9/"_s));
    QSettings settings(settingsPath, QSettings::IniFormat);
    const std::unique_ptr<KeychainSecretStore> secrets = KeychainSecretStore::forSession();
    secrets->setJobTimeLimit(limit);
    Session session(secrets.get(), &cognito, &clock, &settings);

    QFile out;
    (void)out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    bool saidLoaded = false;
    QObject::connect(&session, &Session::loaded, [&] {
        saidLoaded = true;
        out.write(session.isSignedIn() ? "loaded signed in\n" : "loaded signed out\n");
        out.flush();
    });
    QObject::connect(&session, &Session::tokensChanged, [&] {
        if (saidLoaded && session.isSignedIn()) {
            out.write("signed in\n");
            out.flush();
        }
    });
    QFile in;
    (void)in.open(stdin, QIODevice::ReadOnly);
    QSocketNotifier closed(0, QSocketNotifier::Read);
    QObject::connect(&closed, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}

} // namespace

class TestKeychainProviders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void olderItemIsFound();
    void firstSignInStoresOneItem();
    void restartSignedIn_data();
    void restartSignedIn();
    void renewalsReplaceTheItem();
    void writeWaitsForTheDialog();
    void signOutErasesAndRevokes();
    void offlineRevocationSentAtNextStart();
    void missingKeychainIsTold();
    void cleanupTestCase();

private:
    Tokens signIn(const QString &email);
    //! Answers the keychain's dialog as its user does, once it shows.
    bool answerDialog(bool unlock = false);
    void startLaterRun(QProcess &run, std::chrono::milliseconds limit);
    void lockKeychain();

    std::unique_ptr<TestDemoService> m_demo;
    std::unique_ptr<ManualClock> m_clock;
    QNetworkAccessManager m_network;
    std::unique_ptr<Cognito> m_cognito;
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<KeychainSecretStore> m_secrets;
    std::unique_ptr<KeychainSecretStore> m_revocations;
    std::unique_ptr<Session> m_session;
    QProcess m_prompter;
};

void TestKeychainProviders::initTestCase()
{
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(service));
    m_demo = std::make_unique<TestDemoService>();
    m_clock = std::make_unique<ManualClock>(TestDemoService::startTime());
    m_cognito = std::make_unique<Cognito>(&m_network, m_clock.get(),
                                          m_demo->service().identityProviderUrl());
    m_settings = std::make_unique<QSettings>(m_dir.filePath(u"prefs.ini"_s), QSettings::IniFormat);
    // Wired as the application wires them.
    m_secrets = KeychainSecretStore::forSession();
    m_revocations = KeychainSecretStore::forRevocation();
}

// An item an earlier version saved (its label the bare service name, the same attributes, put
// there by another client of the keychain): found at the start, and replaced in place under the
// new label at the next write.
void TestKeychainProviders::olderItemIsFound()
{
    const Tokens earlier = QCoro::waitFor(m_cognito->signIn(DemoService::demoEmail(), password));
    QProcess store;
    store.start(u"secret-tool"_s,
                {u"store"_s, u"--label"_s, Config::keychainService(), u"xdg:schema"_s,
                 u"org.qt.keychain"_s, u"user"_s, Config::sessionKey(), u"server"_s,
                 Config::keychainService(), u"type"_s, u"plaintext"_s});
    store.write(TokenStore::encode(earlier));
    store.closeWriteChannel();
    QVERIFY(store.waitForFinished(10000));
    QCOMPARE(store.exitCode(), 0);
    QCOMPARE(itemsFor(Config::sessionKey()).size(), 1);

    m_session = std::make_unique<Session>(m_secrets.get(), m_cognito.get(), m_clock.get(),
                                          m_settings.get());
    m_session->setRevocationStore(m_revocations.get());
    if (provider() == u"keepassxc") {
        // Another client's item: KeePassXC asks whether this app may read it.
        QVERIFY(answerDialog());
    }
    // Signed in when the read answers (after the dialog, if one was shown).
    QVERIFY(waitUntil([&] { return m_session->tokens() == std::optional<Tokens>(earlier); }));
}

Tokens TestKeychainProviders::signIn(const QString &email)
{
    const Tokens tokens = QCoro::waitFor(m_cognito->signIn(email, password));
    m_session->set(tokens);
    QCoro::waitFor(m_session->waitSaved());
    return tokens;
}

bool TestKeychainProviders::answerDialog(bool unlock)
{
    if (provider() == u"kwallet") {
        // kwalletd's own password dialog for the closed wallet.
        const qint64 daemon =
            QDBusConnection::sessionBus().interface()->servicePid(service).value();
        if (!waitUntil([&] { return !windowsOf(daemon).isEmpty(); })) {
            return false;
        }
        typeInto(windowsOf(daemon).constLast(), {u"Return"_s},
                 qEnvironmentVariable("KEYRING_PASSWORD", u"pw"_s));
        return true;
    }
    if (provider() == u"keepassxc" && unlock) {
        // Its unlock dialog asks for the database's password.
        if (!waitUntil([] { return !windowsNamed(u"Unlock"_s).isEmpty(); })) {
            return false;
        }
        typeInto(windowsNamed(u"Unlock"_s).constFirst(), {u"Return"_s},
                 qEnvironmentVariable("KEYRING_PASSWORD", u"pw"_s));
        return true;
    }
    if (provider() == u"keepassxc") {
        // "Allow access?": its default button lets the app read its item.
        if (!waitUntil([] { return !windowsNamed(u"Access|access"_s).isEmpty(); })) {
            return false;
        }
        typeInto(windowsNamed(u"Access|access"_s).constFirst(), {u"Return"_s});
        return true;
    }
    // gnome-keyring's unlock dialog (the system prompter's window, titled in the keyring's
    // language) asks for the keyring's password.
    const qint64 prompter = m_prompter.processId();
    if (!waitUntil([&] { return !windowsOf(prompter).isEmpty(); })) {
        return false;
    }
    typeInto(windowsOf(prompter).constFirst(), {u"Return"_s},
             qEnvironmentVariable("KEYRING_PASSWORD", u"pw"_s));
    return true;
}

void TestKeychainProviders::startLaterRun(QProcess &run, std::chrono::milliseconds limit)
{
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QCoreApplication::applicationFilePath(),
              {u"--later-run"_s, m_settings->fileName(), QString::number(limit.count())});
    QVERIFY(run.waitForStarted());
}

void TestKeychainProviders::lockKeychain()
{
    const QDBusMessage alias =
        secretsCall(u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s,
                    u"ReadAlias"_s, {u"default"_s});
    QVERIFY(!alias.arguments().isEmpty());
    const auto collection = qdbus_cast<QDBusObjectPath>(alias.arguments().at(0));
    const QDBusMessage locked =
        secretsCall(u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s, u"Lock"_s,
                    {QVariant::fromValue(QList<QDBusObjectPath>{collection})});
    QCOMPARE(locked.type(), QDBusMessage::ReplyMessage);
    if (provider() != u"gnome-keyring") {
        // KeePassXC locks its database, KWallet closes its wallet, on request; their own unlock
        // dialogs ask for the password.
        QCOMPARE(locked.arguments().size(), 2);
        // It locks through a prompt of its own, which needs no answer.
        const auto prompt = qdbus_cast<QDBusObjectPath>(locked.arguments().at(1));
        if (prompt.path() != u"/") {
            secretsCall(prompt.path(), u"org.freedesktop.Secret.Prompt"_s, u"Prompt"_s,
                        {QString()});
        }
        QVERIFY(waitUntil([&] {
            const QDBusMessage state =
                secretsCall(collection.path(), u"org.freedesktop.DBus.Properties"_s, u"Get"_s,
                            {u"org.freedesktop.Secret.Collection"_s, u"Locked"_s});
            return !state.arguments().isEmpty() &&
                   qdbus_cast<QDBusVariant>(state.arguments().at(0)).variant().toBool();
        }));
        return;
    }
    // gnome-keyring locks its collection on request, with no dialog; its unlock then asks its
    // user through the system prompter (started here, on the private display).
    if (m_prompter.state() == QProcess::NotRunning) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"GDK_BACKEND"_s, u"x11"_s);
        m_prompter.setProcessEnvironment(environment);
        m_prompter.start(u"/usr/libexec/gcr-prompter"_s, {});
        QVERIFY(m_prompter.waitForStarted());
        QVERIFY(waitUntil([] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                u"org.gnome.keyring.SystemPrompter"_s);
        }));
    }
}

void TestKeychainProviders::firstSignInStoresOneItem()
{
    signIn(DemoService::demoEmail());
    QVERIFY(m_session->isSignInKept());
    const QList<QDBusObjectPath> items = itemsFor(Config::sessionKey());
    QCOMPARE(items.size(), 1);
    QCOMPARE(labelOf(items.first()), u"Morvantide sign-in (demo@morvantide.test)"_s);
}

void TestKeychainProviders::restartSignedIn_data()
{
    QTest::addColumn<bool>("answerLate");

    // The app's own time limit; the keychain's dialog (if it shows one) answered at once.
    QTest::newRow("answered in time") << false;
    // A short limit, and the dialog answered well after it: signed out meanwhile, then signed
    // in when the answer comes, without another start.
    QTest::newRow("answered after the time limit") << true;
}

void TestKeychainProviders::restartSignedIn()
{
    QFETCH(bool, answerLate);
    const bool asks = provider() == u"keepassxc" || answerLate;
    // KeePassXC asks whether the app may read its item at every new start; the others are
    // locked here, so that they ask for their password.
    const bool locks = answerLate && provider() != u"keepassxc";
    if (locks) {
        lockKeychain();
    }
    QProcess run;
    const auto ended = qScopeGuard([&] {
        run.closeWriteChannel();
        if (!run.waitForFinished(5000)) {
            run.kill();
            run.waitForFinished(5000);
        }
    });
    startLaterRun(run, answerLate ? 300ms : KeychainSecretStore::DefaultJobTimeLimit);
    if (answerLate) {
        QCOMPARE(nextLine(run), QByteArray("loaded signed out"));
        QTest::qWait(500);
        QVERIFY(answerDialog(locks));
        QCOMPARE(nextLine(run), QByteArray("signed in"));
    } else {
        if (asks) {
            QVERIFY(answerDialog());
        }
        QCOMPARE(nextLine(run), QByteArray("loaded signed in"));
    }
}

void TestKeychainProviders::renewalsReplaceTheItem()
{
    QVERIFY(m_session->isSignedIn());
    for (int renewal = 0; renewal < 12; ++renewal) {
        // Past the renewal margin: every token request renews.
        m_clock->advance(59min);
        m_demo->advance(59min);
        const QString before = m_session->tokens()->idToken;
        const std::optional<QString> token = QCoro::waitFor(m_session->idToken(false));
        QVERIFY(token && *token != before);
        QCoro::waitFor(m_session->waitSaved());
    }
    QVERIFY(m_session->isSignInKept());
    QCOMPARE(itemsFor(Config::sessionKey()).size(), 1);
    QCOMPARE(QCoro::waitFor(TokenStore::load(m_secrets.get())), m_session->tokens());
    if (provider() == u"keepassxc") {
        // Nothing went to the database's recycle bin: the item was written in place.
        const QString listing = databaseListing();
        QCOMPARE(listing.count(u"Morvantide sign-in"_s), 1);
        QVERIFY2(!listing.contains(u"Recycle Bin/Morvantide"_s), qPrintable(listing));
    }
}

// The keychain locked, and a sign-in written with a short time limit: the write waits on the
// unlock dialog past the limit, and lands once the user has answered it.
void TestKeychainProviders::writeWaitsForTheDialog()
{
    lockKeychain();
    m_secrets->setJobTimeLimit(300ms);
    const auto restored =
        qScopeGuard([&] { m_secrets->setJobTimeLimit(KeychainSecretStore::DefaultJobTimeLimit); });
    const Tokens fresh = QCoro::waitFor(m_cognito->signIn(DemoService::demoEmail(), password));
    m_session->set(fresh);
    QTest::qWait(800);
    QVERIFY(!m_session->isSaved());
    QVERIFY(answerDialog(true));
    QVERIFY(waitUntil([&] { return m_session->isSaved(); }));
    QVERIFY(m_session->isSignInKept());
    QCOMPARE(QCoro::waitFor(TokenStore::load(m_secrets.get())), std::optional<Tokens>(fresh));
    QCOMPARE(itemsFor(Config::sessionKey()).size(), 1);
}

void TestKeychainProviders::signOutErasesAndRevokes()
{
    const Tokens leaving = *m_session->tokens();
    QSignalSpy revoked(m_session.get(), &Session::revocationSettled);
    m_session->signOut();
    // Signed out at once, whatever the provider and the keychain take.
    QVERIFY(!m_session->isSignedIn());
    // A keychain may ask its user before a client deletes an item.
    QVERIFY(waitUntil([&] {
        return m_session->isSaved() || !windowsNamed(u"Access|access|Delet|delet"_s).isEmpty();
    }));
    if (!m_session->isSaved()) {
        typeInto(windowsNamed(u"Access|access|Delet|delet"_s).constFirst(), {u"Return"_s});
    }
    QVERIFY(waitUntil([&] { return m_session->isSaved(); }));
    QCOMPARE(itemsFor(Config::sessionKey()).size(), 0);
    QVERIFY(revoked.wait(10000) || !revoked.isEmpty());
    // The provider refuses the old refresh token.
    const QString outcome = QCoro::waitFor(renewalOutcome(m_cognito.get(), leaving));
    QVERIFY2(outcome.contains(u"session ended"_s), qPrintable(outcome));
    m_settings->sync();
    QVERIFY(!m_settings->contains(u"signOutPending"_s));
    QVERIFY(!m_settings->contains(u"revocationPending"_s));
}

// A sign-out while the provider cannot be reached (the connection drops): signed out at once, the
// refresh token kept in the keychain's own item (the settings only say that one waits), and sent
// at the next start, after which the provider refuses it and nothing is left waiting.
void TestKeychainProviders::offlineRevocationSentAtNextStart()
{
    const Tokens leaving = signIn(DemoService::demoEmail());
    QSignalSpy settled(m_session.get(), &Session::revocationSettled);
    m_demo->service().forceFault(DemoFault::Kind::DropInHeaders, DemoFault::UntilCleared, u"idp"_s);
    m_session->signOut();
    QVERIFY(!m_session->isSignedIn());
    QVERIFY(waitUntil([&] {
        if (!windowsNamed(u"Access|access|Delet|delet"_s).isEmpty()) {
            typeInto(windowsNamed(u"Access|access|Delet|delet"_s).constFirst(), {u"Return"_s});
        }
        return !settled.isEmpty() && m_session->isSaved();
    }));
    const QString revocationKey = m_revocations->name();
    QCOMPARE(itemsFor(revocationKey).size(), 1);
    m_settings->sync();
    QVERIFY(m_settings->value(u"revocationPending"_s).toStringList().contains(revocationKey));
    QFile written(m_settings->fileName());
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(!written.readAll().contains(leaving.refreshToken.toUtf8()));
    QCOMPARE(QCoro::waitFor(renewalOutcome(m_cognito.get(), leaving)).contains(u"reach"_s), true);

    // The next start, the provider back.
    m_demo->service().clearFaults();
    m_session.reset();
    const std::unique_ptr<KeychainSecretStore> revocations = KeychainSecretStore::forRevocation();
    m_session = std::make_unique<Session>(m_secrets.get(), m_cognito.get(), m_clock.get(),
                                          m_settings.get());
    QSignalSpy sent(m_session.get(), &Session::revocationSettled);
    m_session->setRevocationStore(revocations.get());
    QVERIFY(waitUntil([&] {
        for (const QString &window : windowsNamed(u"Access|access|Delet|delet"_s)) {
            typeInto(window, {u"Return"_s});
        }
        return !sent.isEmpty();
    }));
    m_session->setRevocationStore(m_revocations.get());
    const QString outcome = QCoro::waitFor(renewalOutcome(m_cognito.get(), leaving));
    QVERIFY2(outcome.contains(u"session ended"_s), qPrintable(outcome));
    QCOMPARE(itemsFor(revocationKey).size(), 0);
    m_settings->sync();
    QVERIFY(!m_settings->contains(u"revocationPending"_s));
}

void TestKeychainProviders::missingKeychainIsTold()
{
    // The keychain goes away (its program killed); a sign-in now cannot be kept.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const pid_t pid = pid_t(bus->servicePid(service).value());
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid, SIGKILL), 0);
    QVERIFY(waitUntil([&] { return !bus->isServiceRegistered(service); }));
    QSignalSpy told(m_session.get(), &Session::signInKeptChanged);
    signIn(DemoService::demoEmail());
    QVERIFY(m_session->isSignedIn());
    QVERIFY(!m_session->isSignInKept());
    QCOMPARE(told.size(), 1);
    // The next start erases whatever the keychain may hold by then.
    m_settings->sync();
    QVERIFY(m_settings->value(u"signOutPending"_s).toStringList().contains(Config::sessionKey()));
}

void TestKeychainProviders::cleanupTestCase()
{
    m_session.reset();
    if (m_prompter.state() != QProcess::NotRunning) {
        m_prompter.terminate();
        if (!m_prompter.waitForFinished(3000)) {
            m_prompter.kill();
            m_prompter.waitForFinished(3000);
        }
    }
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == u"--later-run") {
        return laterRun(arguments);
    }
    TestKeychainProviders test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keychain_providers.moc"
