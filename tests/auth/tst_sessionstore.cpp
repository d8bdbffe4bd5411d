// The session and the desktop keyring at start-up, in the three situations a desktop can be in.
// Runs under tests/support/with-session-bus.sh; KEYRING_MODE names the situation the wrapper
// was asked to set up:
//   unlocked  an unlocked Secret Service (the usual desktop)
//   locked    a Secret Service started without unlocking: storing needs a prompt, and no
//             prompter can start on the private bus
//   none      no Secret Service on the bus at all

#include "ManualClock.h"
#include "auth/Cognito.h"
#include "auth/KeychainSecretStore.h"
#include "auth/Session.h"
#include "auth/TokenStore.h"
#include "service/Config.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

QString mode()
{
    return qEnvironmentVariable("KEYRING_MODE");
}

// Far from expiry, so no renewal (and no network) is involved.
Tokens tokensFor(ManualClock &clock, const QString &id)
{
    return {id, QStringLiteral("refresh-") + id, clock.now().addSecs(3600), std::nullopt,
            QStringLiteral("ada@example.com")};
}

// Every file under HOME (which the wrapper made a throwaway directory) that contains text.
QStringList filesContaining(const QByteArray &text)
{
    QStringList found;
    QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) {
            found.append(file.fileName());
        }
    }
    return found;
}

// Stores a record in the keyring's session collection, which is always open (secret-tool speaks
// to the keyring independently of the code under test).
bool storeInOpenCollection(const QByteArray &secret)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("store"), QStringLiteral("--collection=session"),
                QStringLiteral("--label=Morvantide"), QStringLiteral("server"),
                Config::keychainService(), QStringLiteral("user"), QStringLiteral("session"),
                QStringLiteral("type"), QStringLiteral("plaintext")});
    tool.write(secret);
    tool.closeWriteChannel();
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

// Locks the keyring's default collection, as a desktop does when asked to; no prompt is needed.
bool lockDefaultCollection()
{
    const auto call = [](const QString &method, const QVariant &argument) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), method);
        message << argument;
        return QDBusConnection::sessionBus().call(message);
    };
    const QDBusMessage alias = call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    if (alias.type() != QDBusMessage::ReplyMessage || alias.arguments().isEmpty()) {
        return false;
    }
    const auto collection = alias.arguments().constFirst().value<QDBusObjectPath>();
    return call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{collection}))
               .type() == QDBusMessage::ReplyMessage;
}

} // namespace

class TestSessionStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startsFromStoredTokens();
    void keepsTokensForTheRunOnly();
    void signOutErasesTheRecord();
    void writesEndWhenDeletionsAreProcessedFirst();
    // Last: it leaves the keyring's default collection locked.
    void refusedSaveLeavesNoOlderRecord();

private:
    ManualClock m_clock;
    QNetworkAccessManager m_network;
    // Never reached in these tests: nothing is near expiry.
    Cognito m_cognito{&m_network, &m_clock, QUrl(QStringLiteral("http://127.0.0.1:9/"))};
};

void TestSessionStore::initTestCase()
{
    QVERIFY2(
        QStringList({QStringLiteral("unlocked"), QStringLiteral("locked"), QStringLiteral("none")})
            .contains(mode()),
        "KEYRING_MODE must say what the wrapper set up");
}

void TestSessionStore::startsFromStoredTokens()
{
    if (mode() != QLatin1String("unlocked")) {
        QSKIP("needs a keyring that holds a record");
    }
    KeychainSecretStore secrets;
    const Tokens stored = tokensFor(m_clock, QStringLiteral("stored.id.token"));
    QCoro::waitFor(TokenStore::save(&secrets, stored));

    Session session(&secrets, &m_cognito, &m_clock);
    QSignalSpy tokensChanged(&session, &Session::tokensChanged);
    // The keyring answers asynchronously: until then the session is not loaded and reads as
    // signed out, and a token request waits for the read instead of going out without one.
    QVERIFY(!session.isLoaded());
    QVERIFY(!session.isSignedIn());
    auto token = session.idToken(false);
    QVERIFY(!token.isReady());

    QCOMPARE(QCoro::waitFor(token), std::optional<QString>(stored.idToken));
    QVERIFY(session.isLoaded());
    QCOMPARE(session.tokens(), std::optional<Tokens>(stored));
    // Handing out the token leaves the session's copy intact.
    QCOMPARE(QCoro::waitFor(session.idToken(false)), std::optional<QString>(stored.idToken));
    QCOMPARE(session.tokens(), std::optional<Tokens>(stored));
    QCOMPARE(session.email(), std::optional<QString>(QStringLiteral("ada@example.com")));
    QCOMPARE(tokensChanged.count(), 1);
}

void TestSessionStore::keepsTokensForTheRunOnly()
{
    if (mode() == QLatin1String("unlocked")) {
        QSKIP("needs a keyring that cannot store");
    }
    KeychainSecretStore secrets;
    {
        Session session(&secrets, &m_cognito, &m_clock);
        QCoro::waitFor(session.waitLoaded());
        QVERIFY(!session.isSignedIn());
        QCOMPARE(QCoro::waitFor(session.idToken(true)), std::optional<QString>());

        const Tokens tokens = tokensFor(m_clock, QStringLiteral("memory.id.token"));
        session.set(tokens);
        QCoro::waitFor(session.waitSaved());
        // The keyring refused the record; the session keeps the user signed in for this run.
        QCOMPARE(session.tokens(), std::optional<Tokens>(tokens));
        QCOMPARE(QCoro::waitFor(session.idToken(false)), std::optional<QString>(tokens.idToken));
    }

    // The next run starts signed out, and no plain file holds the tokens instead.
    Session next(&secrets, &m_cognito, &m_clock);
    QCoro::waitFor(next.waitLoaded());
    QVERIFY(!next.isSignedIn());
    QCOMPARE(filesContaining("memory.id.token"), QStringList());
}

void TestSessionStore::signOutErasesTheRecord()
{
    if (mode() != QLatin1String("unlocked")) {
        QSKIP("needs a keyring");
    }
    KeychainSecretStore secrets;
    Session session(&secrets, &m_cognito, &m_clock);
    QCoro::waitFor(session.waitLoaded());
    session.set(tokensFor(m_clock, QStringLiteral("first.id.token")));
    session.set(tokensFor(m_clock, QStringLiteral("second.id.token")));
    QCoro::waitFor(session.waitSaved());
    QCOMPARE(QCoro::waitFor(TokenStore::load(&secrets))->idToken,
             QStringLiteral("second.id.token"));

    session.signOut();
    QCoro::waitFor(session.waitSaved());
    QVERIFY(!session.isSignedIn());
    QCOMPARE(QCoro::waitFor(TokenStore::load(&secrets)), std::optional<Tokens>());
}

// Whatever the keyring answers, a write ends, even when the event loop's caller processes
// deferred deletions before the other posted events (as test loops and nested loops do): the
// job that finished must still be there for the call that resumes its waiter.
void TestSessionStore::writesEndWhenDeletionsAreProcessedFirst()
{
    KeychainSecretStore secrets(Config::keychainService(), QStringLiteral("deletions-first"));
    for (const std::optional<QByteArray> &record :
         {std::optional<QByteArray>("record"), std::optional<QByteArray>()}) {
        bool ended = false;
        QCoro::connect(secrets.write(record), this, [&ended] { ended = true; });
        QDeadlineTimer deadline(10000);
        QTimer tick; // wakes the loop below when nothing else does
        tick.start(20);
        while (!ended && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QVERIFY2(ended, record ? "storing never ended" : "erasing never ended");
    }
}

void TestSessionStore::refusedSaveLeavesNoOlderRecord()
{
    if (mode() == QLatin1String("none")) {
        QSKIP("needs a keyring");
    }
    // An earlier run's record sits where it can still be read and deleted, while new records
    // go to the default collection, which is locked (or, never unlocked, missing): storing
    // needs a prompt that cannot come.
    const Tokens old = tokensFor(m_clock, QStringLiteral("old.id.token"));
    QVERIFY(storeInOpenCollection(TokenStore::encode(old)));
    if (mode() == QLatin1String("unlocked")) {
        QVERIFY(lockDefaultCollection());
    }
    KeychainSecretStore secrets;
    {
        Session session(&secrets, &m_cognito, &m_clock);
        QCoro::waitFor(session.waitLoaded());
        QCOMPARE(session.tokens(), std::optional<Tokens>(old));

        // Someone else signs in; the keyring refuses the new record.
        const Tokens other = tokensFor(m_clock, QStringLiteral("other.id.token"));
        session.set(other);
        QCoro::waitFor(session.waitSaved());
        QCOMPARE(session.tokens(), std::optional<Tokens>(other));
    }

    // The next run must not bring the old user back as if they were the one signed in.
    Session next(&secrets, &m_cognito, &m_clock);
    QCoro::waitFor(next.waitLoaded());
    QCOMPARE(next.tokens(), std::optional<Tokens>());
}

QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_sessionstore.moc"
