// A keyring that stops answering. The real Secret Service daemon on the private bus
// (with-session-bus.sh) is stopped with SIGSTOP, so that every call to it hangs, as a keyring
// that hangs does, and resumed with SIGCONT later. The session and the keyring store are wired
// as the application wires them (the keyring store under the session, the settings beside it),
// with the keyring's time limit shortened from 10 seconds to 300 ms.
//
// The earlier run of a restart is a process of its own (this program, started with
// --earlier-run): a run that ends while its keyring hangs takes its waiting keyring jobs with
// it, and no object of this process could stand in for that.

#include "ManualClock.h"
#include "NextLine.h"

#include "auth/Cognito.h"
#include "auth/KeychainSecretStore.h"
#include "auth/Session.h"
#include "auth/TokenStore.h"
#include "service/Config.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <functional>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds JobTimeLimit{300};

// Far from expiry, so no renewal (and no network) is involved.
Tokens tokensFor(const ManualClock &clock, const QString &id)
{
    return {id, u"refresh-"_s + id, clock.now().addSecs(3600), std::nullopt, u"ada@example.com"_s};
}

//! Runs the event loop until done() holds or the time is up; whether it holds. A running loop,
//! not QTest::qWaitFor: the keyring's answers come through GLib.
bool waitUntil(const std::function<bool()> &done, int ms = 5000)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

std::unique_ptr<KeychainSecretStore> keyring(const QString &key)
{
    auto store = std::make_unique<KeychainSecretStore>(Config::keychainService(), key);
    store->setJobTimeLimit(JobTimeLimit);
    return store;
}

//! Reads the record with a store of its own; the read waits behind any keyring jobs under way.
std::optional<Tokens> stored(const QString &key)
{
    KeychainSecretStore store(Config::keychainService(), key);
    return QCoro::waitFor(TokenStore::load(&store));
}

//! Stops the keyring daemon that with-session-bus.sh started, and resumes it when asked or at the
//! latest when it goes (so that a failed check leaves no stopped daemon behind).
class StoppedKeyring
{
public:
    StoppedKeyring()
    {
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        const QString name = u"org.freedesktop.secrets"_s;
        if (bus->isServiceRegistered(name)) {
            m_pid = pid_t(bus->servicePid(name).value());
        }
        if (m_pid > 0 && ::kill(m_pid, SIGSTOP) != 0) {
            m_pid = 0;
        }
    }
    ~StoppedKeyring() { resume(); }
    StoppedKeyring(const StoppedKeyring &) = delete;
    StoppedKeyring &operator=(const StoppedKeyring &) = delete;

    bool isStopped() const { return m_pid > 0; }
    void resume()
    {
        if (m_pid > 0) {
            ::kill(std::exchange(m_pid, 0), SIGCONT);
        }
    }

private:
    pid_t m_pid = 0;
};

//! The earlier run: a session over the keyring item and the settings file named on the command
//! line, as the application has them. It reads the stored tokens and says whether it is signed
//! in; then, once told on its standard input (the keyring has stopped meanwhile), it writes new
//! tokens when asked ("write-first"), signs out and says when the session's writes have ended.
//! It then waits to be ended.
int earlierRun(const QStringList &arguments)
{
    const QString settingsPath = arguments.value(2);
    const QString key = arguments.value(3);
    const bool writeFirst = arguments.value(4) == u"write-first";

    ManualClock clock;
    QNetworkAccessManager network;
    // Never reached: nothing is near expiry.
    Cognito cognito(&network, &clock, QUrl(u"http://127.0.0.1:9/"_s));
    QSettings settings(settingsPath, QSettings::IniFormat);
    const std::unique_ptr<KeychainSecretStore> secrets = keyring(key);
    Session session(secrets.get(), &cognito, &clock, &settings);
    QCoro::waitFor(session.waitLoaded());

    QFile out;
    (void)out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    out.write(session.isSignedIn() ? "signed in\n" : "signed out\n");
    out.flush(); // a pipe: the C library holds what it is given until flushed
    QFile in;
    (void)in.open(stdin, QIODevice::ReadOnly);
    (void)in.readLine();

    if (writeFirst) {
        session.set(tokensFor(clock, u"renewed.id.token"_s));
    }
    session.signOut();
    QCoro::waitFor(session.waitSaved());
    out.write("writes ended\n");
    out.flush();
    QEventLoop().exec();
    return 0;
}

} // namespace

class TestKeyringHang : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void givesUpWithinTheApplicationsLimit();
    void startsSignedOutWhenTheReadHangs();
    void signOutWhileTheKeyringHangs_data();
    void signOutWhileTheKeyringHangs();

private:
    ManualClock m_clock;
    QNetworkAccessManager m_network;
    // Never reached in these tests: nothing is near expiry.
    Cognito m_cognito{&m_network, &m_clock, QUrl(u"http://127.0.0.1:9/"_s)};
};

void TestKeyringHang::givesUpWithinTheApplicationsLimit()
{
    // The store and the session as the application builds them: its item, its time limit (ten
    // seconds for a keychain that neither answers nor shows its user a dialog), its settings.
    QTemporaryDir dir;
    QSettings settings(dir.filePath(u"prefs.ini"_s), QSettings::IniFormat);
    StoppedKeyring stopped;
    QVERIFY(stopped.isStopped());
    const std::unique_ptr<KeychainSecretStore> secrets = KeychainSecretStore::forSession();
    QElapsedTimer elapsed;
    elapsed.start();
    Session session(secrets.get(), &m_cognito, &m_clock, &settings);
    QVERIFY(waitUntil([&] { return session.isLoaded(); }, 13000));
    QVERIFY2(elapsed.elapsed() >= 9500 && elapsed.elapsed() <= 12000,
             qPrintable(u"gave up after %1 ms"_s.arg(elapsed.elapsed())));
    QVERIFY(!session.isSignedIn());
    QCOMPARE(QCoro::waitFor(session.idToken(false)), std::optional<QString>());
}

void TestKeyringHang::startsSignedOutWhenTheReadHangs()
{
    const QString key = u"read-hangs"_s;
    const Tokens earlier = tokensFor(m_clock, u"earlier.id.token"_s);
    QVERIFY(QCoro::waitFor(TokenStore::save(keyring(key).get(), earlier)));
    QTemporaryDir dir;
    QSettings settings(dir.filePath(u"prefs.ini"_s), QSettings::IniFormat);

    StoppedKeyring stopped;
    QVERIFY(stopped.isStopped());
    const std::unique_ptr<KeychainSecretStore> secrets = keyring(key);
    Session session(secrets.get(), &m_cognito, &m_clock, &settings);
    // The read that does not answer counts as failed: the session starts signed out, and a token
    // request does not wait for good.
    QVERIFY(waitUntil([&] { return session.isLoaded(); }));
    QVERIFY(!session.isSignedIn());
    QCOMPARE(QCoro::waitFor(session.idToken(false)), std::optional<QString>());

    // A sign-in meanwhile: its write waits behind the read that hangs, and ends too.
    const Tokens signedIn = tokensFor(m_clock, u"signed-in.id.token"_s);
    session.set(signedIn);
    QVERIFY(waitUntil([&] { return session.isSaved(); }));
    QCOMPARE(session.tokens(), std::optional<Tokens>(signedIn));

    // The keyring comes back and answers what was asked, in order: the late read changes
    // nothing, and the item ends up holding the sign-in.
    stopped.resume();
    QCOMPARE(stored(key), std::optional<Tokens>(signedIn));
    QCOMPARE(session.tokens(), std::optional<Tokens>(signedIn));
}

void TestKeyringHang::signOutWhileTheKeyringHangs_data()
{
    QTest::addColumn<bool>("writeFirst");

    QTest::newRow("sign-out alone") << false;
    // The sign-out's erase waits behind a write that hangs.
    QTest::newRow("after a write") << true;
}

void TestKeyringHang::signOutWhileTheKeyringHangs()
{
    QFETCH(bool, writeFirst);

    const QString key = u"sign-out-hangs-%1"_s.arg(int(writeFirst));
    const Tokens earlier = tokensFor(m_clock, u"earlier.id.token"_s);
    QVERIFY(QCoro::waitFor(TokenStore::save(keyring(key).get(), earlier)));
    // The sign-in kept under another identity provider's item (a developer setting).
    const QString otherKey = key + u" other provider"_s;
    const Tokens other = tokensFor(m_clock, u"other.id.token"_s);
    QVERIFY(QCoro::waitFor(TokenStore::save(keyring(otherKey).get(), other)));
    QTemporaryDir dir;
    const QString settingsPath = dir.filePath(u"prefs.ini"_s);

    // The earlier run starts signed in from the keyring; its keyring stops; it signs out.
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(
        QCoreApplication::applicationFilePath(),
        {u"--earlier-run"_s, settingsPath, key, writeFirst ? u"write-first"_s : u"sign-out"_s});
    QVERIFY(run.waitForStarted());
    QCOMPARE(nextLine(run, 10000), QByteArray("signed in"));
    StoppedKeyring stopped;
    QVERIFY(stopped.isStopped());
    run.write("go\n");
    // Every keyring job of it counts as failed in time, the ones queued behind the hung one too.
    QCOMPARE(nextLine(run, 10000), QByteArray("writes ended"));
    // It ends while its keyring still hangs (as a quit would, or a kill).
    run.kill();
    QVERIFY(run.waitForFinished(5000));
    // What it left in its settings to finish the sign-out names no secret.
    QFile written(settingsPath);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray contents = written.readAll();
    QVERIFY(!contents.contains("id.token") && !contents.contains("refresh-"));

    stopped.resume();
    QSettings settings(settingsPath, QSettings::IniFormat);
    {
        // A start under the other provider: that sign-out is not its to finish.
        const std::unique_ptr<KeychainSecretStore> secrets = keyring(otherKey);
        Session session(secrets.get(), &m_cognito, &m_clock, &settings);
        QCoro::waitFor(session.waitLoaded());
        QCOMPARE(session.tokens(), std::optional<Tokens>(other));
    }
    QCOMPARE(stored(otherKey), std::optional<Tokens>(other));

    // The next start, with the keyring back: the erase is done first, and the user stays signed
    // out.
    const std::unique_ptr<KeychainSecretStore> secrets = keyring(key);
    Session session(secrets.get(), &m_cognito, &m_clock, &settings);
    QVERIFY(waitUntil([&] { return session.isLoaded(); }));
    QVERIFY(!session.isSignedIn());
    QVERIFY(waitUntil([&] { return session.isSaved(); }));
    QVERIFY(!session.isSignedIn());
    QCOMPARE(stored(key), std::optional<Tokens>());
    // Nothing is left to erase at the start after.
    settings.sync();
    QVERIFY(!settings.contains(u"signOutPending"_s));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == u"--earlier-run") {
        return earlierRun(arguments);
    }
    TestKeyringHang test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyring_hang.moc"
