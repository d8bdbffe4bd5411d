#include "Session.h"

#include "AuthError.h"
#include "Cognito.h"
#include "SecretStore.h"
#include "TokenStore.h"
#include "service/Clock.h"

#include <QCoroSignal>
#include <QPointer>
#include <QSettings>

#include <cstdio>
#include <utility>

//! The outcome of one renewal, which every caller that asked while it ran waits for.
class SessionRenewal : public QObject
{
    Q_OBJECT

public:
    explicit SessionRenewal(quint64 userGeneration) : m_userGeneration(userGeneration) {}

    //! The user the renewal was started for (Session::userGeneration at its start).
    quint64 userGeneration() const { return m_userGeneration; }
    bool isDone() const { return m_done; }
    const std::optional<QString> &idToken() const { return m_idToken; }

    void finish(std::optional<QString> idToken)
    {
        m_idToken = std::move(idToken);
        m_done = true;
        Q_EMIT finished();
    }

Q_SIGNALS:
    void finished();

private:
    quint64 m_userGeneration;
    bool m_done = false;
    std::optional<QString> m_idToken;
};

namespace {

// A token is handed out unrenewed only while more than this much of its life remains.
constexpr qint64 renewalMarginMs = 120 * 1000;

// The settings key that remembers the sign-outs whose erase of the stored tokens has not gone
// through yet: the names of the secrets to erase (the keyring items' keys, which differ by
// identity provider), nothing of what they hold.
QString signOutPendingKey()
{
    return QStringLiteral("signOutPending");
}

// Remembers that a sign-out's revocation waits in the revocation store (which holds the token):
// the names of the stores, nothing of what they hold.
QString revocationPendingKey()
{
    return QStringLiteral("revocationPending");
}

bool sameMe(const std::optional<Me> &a, const std::optional<Me> &b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || (a->email == b->email && a->plan == b->plan && a->isPaid == b->isPaid);
}

} // namespace

Session::Session(SecretStore *secrets, Cognito *cognito, Clock *clock, QSettings *settings,
                 QObject *parent)
    : QObject(parent), m_secrets(secrets), m_cognito(cognito), m_clock(clock), m_settings(settings)
{
    // A read that waits on the keychain's user past its time: signed out meanwhile (the read
    // goes on, see load).
    const QPointer<Session> self(this);
    m_secrets->setWaitingHandler([self] {
        if (self && !self->m_loaded) {
            self->m_loaded = true;
            Q_EMIT self->loaded();
        }
    });
    // Runs until the secret store answers, then finishes on its own.
    (void)load();
}

Session::~Session() = default;

QCoro::Task<> Session::load()
{
    if (isSignOutPending()) {
        // An earlier run signed out, but its erase did not go through (the keyring failed or did
        // not answer, or the application ended first): whatever is stored is stale. The erase
        // goes first, and the user starts signed out whatever the keyring answers; the mark
        // goes once the erase has gone through (see writeStored).
        m_loaded = true;
        store(std::nullopt);
        co_return;
    }
    const QPointer<Session> self(this);
    const quint64 generation = m_userGeneration;
    const std::optional<Tokens> stored = co_await TokenStore::load(m_secrets);
    if (!self || m_userGeneration != generation) {
        // Gone, or a sign-in or sign-out came first and made the stored record stale.
        co_return;
    }
    // Loaded before the tokens are published, so that their observers see a finished read. A
    // read that answered after its user's dialog signs the user in now.
    const bool wasLoaded = std::exchange(m_loaded, true);
    assignTokens(stored);
    if (!wasLoaded) {
        Q_EMIT loaded();
    }
}

QCoro::Task<> Session::waitLoaded()
{
    if (!m_loaded) {
        co_await qCoro(this, &Session::loaded);
    }
}

QCoro::Task<> Session::waitSaved()
{
    if (m_writing) {
        co_await qCoro(this, &Session::saved);
    }
}

void Session::setMe(std::optional<Me> me)
{
    if (sameMe(m_me, me)) {
        return;
    }
    const std::optional<QString> oldEmail = email();
    m_me = std::move(me);
    Q_EMIT meChanged();
    if (email() != oldEmail) {
        Q_EMIT emailChanged();
    }
}

std::optional<QString> Session::email() const
{
    if (m_me) {
        return m_me->email;
    }
    if (m_tokens) {
        return m_tokens->email;
    }
    return std::nullopt;
}

void Session::assignTokens(std::optional<Tokens> tokens)
{
    if (m_tokens == tokens) {
        return;
    }
    const std::optional<QString> oldEmail = email();
    m_tokens = std::move(tokens);
    Q_EMIT tokensChanged();
    if (email() != oldEmail) {
        Q_EMIT emailChanged();
    }
}

void Session::set(Tokens tokens)
{
    // A renewal still running belongs to the user being replaced: it runs out on its own, and
    // its result is dropped (see renew).
    ++m_userGeneration;
    const bool wasLoaded = std::exchange(m_loaded, true);
    // The same tokens again are stored already, or their write is under way.
    const bool changed = m_tokens != tokens;
    assignTokens(tokens);
    if (changed) {
        store(std::move(tokens));
    }
    if (!wasLoaded) {
        Q_EMIT loaded();
    }
}

void Session::signOut()
{
    endSession(true);
}

void Session::endSession(bool revokeToken)
{
    const std::optional<Tokens> leaving = revokeToken ? m_tokens : std::nullopt;
    ++m_userGeneration;
    const bool wasLoaded = std::exchange(m_loaded, true);
    assignTokens(std::nullopt);
    setMe(std::nullopt);
    // Remembered before the erase is asked for: should the keyring fail or never answer, or the
    // application end first, the next start erases the tokens before anything reads them.
    setSignOutPending(true);
    store(std::nullopt);
    // No sign-in is left to keep.
    setSignInKept(true);
    if (!wasLoaded) {
        Q_EMIT loaded();
    }
    // Best effort, and never waited for: the user is signed out whatever the provider answers.
    if (leaving) {
        (void)revoke(leaving->refreshToken, leaving->email.value_or(QString()));
    }
}

void Session::setRevocationStore(SecretStore *revocations)
{
    m_revocations = revocations;
    (void)sendPendingRevocation();
}

QCoro::Task<> Session::revoke(QString refreshToken, QString email)
{
    const QPointer<Session> self(this);
    const bool sent = co_await m_cognito->revoke(refreshToken);
    if (!self) {
        co_return;
    }
    if (!sent && m_revocations) {
        // Offline, or the provider failed: kept in the keychain (the token is a secret, the
        // settings only say that one waits) and sent at the next start. A newer one replaces
        // an older one still waiting.
        SecretStore *revocations = m_revocations;
        setRevocationPending(true);
        revocations->setItemLabel(
            email.isEmpty() ? QStringLiteral("Morvantide sign-out to finish")
                            : QStringLiteral("Morvantide sign-out to finish (%1)").arg(email));
        (void)co_await revocations->write(refreshToken.toUtf8());
        if (!self) {
            co_return;
        }
    }
    Q_EMIT revocationSettled();
}

QCoro::Task<> Session::sendPendingRevocation()
{
    if (!m_revocations || !isRevocationPending()) {
        co_return;
    }
    const QPointer<Session> self(this);
    SecretStore *revocations = m_revocations;
    const std::optional<QByteArray> token = co_await revocations->read();
    if (!self) {
        co_return;
    }
    if (!token || token->isEmpty()) {
        // Nothing to send (or the keychain would not say): not asked again at every start.
        setRevocationPending(false);
        Q_EMIT revocationSettled();
        co_return;
    }
    const bool sent = co_await m_cognito->revoke(QString::fromUtf8(*token));
    if (!self) {
        co_return;
    }
    if (sent) {
        const bool erased = co_await revocations->write(std::nullopt);
        if (!self) {
            co_return;
        }
        if (erased) {
            setRevocationPending(false);
        }
    }
    Q_EMIT revocationSettled();
}

QCoro::Task<std::optional<QString>> Session::idToken(bool force)
{
    const QPointer<Session> self(this);
    if (!m_loaded) {
        co_await waitLoaded();
        if (!self) {
            co_return std::nullopt;
        }
    }
    const quint64 askedFor = m_userGeneration;
    for (;;) {
        if (!m_tokens) {
            co_return std::nullopt;
        }
        if (!force && m_clock->now().msecsTo(m_tokens->expiresAt) > renewalMarginMs) {
            // Always co_return a value of the exact result type: QCoro moves from an lvalue of
            // any other type, which here would empty the stored token.
            co_return std::optional<QString>(m_tokens->idToken);
        }
        // One renewal at a time, also across a sign-out and sign-in: a renewal still running
        // for the previous user is waited for rather than joined by a second one.
        std::shared_ptr<SessionRenewal> renewal = m_refreshing;
        if (!renewal) {
            renewal = std::make_shared<SessionRenewal>(m_userGeneration);
            m_refreshing = renewal;
            (void)renew(renewal, *m_tokens);
        }
        if (!renewal->isDone()) {
            co_await qCoro(renewal.get(), &SessionRenewal::finished);
            if (!self) {
                co_return std::nullopt;
            }
        }
        if (renewal->userGeneration() == m_userGeneration) {
            co_return std::optional<QString>(renewal->idToken());
        }
        // It renewed the tokens of someone who has gone. A caller that asked while that user was
        // signed in forced it because of their token: the present user's tokens get a renewal
        // only if they need one.
        if (askedFor != m_userGeneration) {
            force = false;
        }
    }
}

QCoro::Task<> Session::renew(std::shared_ptr<SessionRenewal> renewal, Tokens tokens)
{
    const QPointer<Session> self(this);
    std::optional<Tokens> result;
    try {
        result = co_await m_cognito->refresh(tokens);
    } catch (const AuthError &error) {
        // Only the provider's rejection of the refresh token ends the session; any other failure
        // (no network, an unexpected answer) keeps the tokens for another try.
        if (!error.message().contains(QLatin1String("session ended"))) {
            result = tokens;
        }
    } catch (...) {
        result = tokens;
    }

    if (!self) {
        renewal->finish(std::nullopt);
        co_return;
    }
    if (m_refreshing == renewal) {
        m_refreshing.reset();
    }
    if (renewal->userGeneration() != m_userGeneration) {
        // The user signed out or signed in again while this ran: its result belongs to tokens
        // that are gone and must not bring them back. Its callers ask again (see idToken).
        renewal->finish(std::nullopt);
        co_return;
    }
    if (result) {
        // The same user's tokens, renewed: not a new sign-in, so the user generation stays. A
        // renewal that failed gives back the tokens it started with, which are stored already:
        // writing them again (a delete, then an add) every poll would only risk losing them to a
        // kill or a lock between the two.
        if (m_tokens != result) {
            assignTokens(*result);
            store(*result);
        }
        renewal->finish(result->idToken);
    } else {
        // The provider refused the refresh token: nothing is left to revoke.
        endSession(false);
        renewal->finish(std::nullopt);
    }
}

void Session::store(std::optional<Tokens> tokens)
{
    m_pendingWrite = std::move(tokens);
    if (!m_writing) {
        (void)writeStored();
    }
}

QCoro::Task<> Session::writeStored()
{
    const QPointer<Session> self(this);
    m_writing = true;
    while (m_pendingWrite) {
        const std::optional<Tokens> value = std::move(*m_pendingWrite);
        m_pendingWrite.reset();
        const bool written = co_await TokenStore::save(m_secrets, value);
        if (!self) {
            co_return;
        }
        if (value && !m_pendingWrite) {
            // A write the keychain did not take may leave an older record (another user's, or
            // one signed out since) or none: the next start erases what is there rather than
            // read it as current, and the user is told that this sign-in lasts only this run.
            if (!written) {
                setSignOutPending(true);
            }
            setSignInKept(written);
        }
        // Once the keyring holds what the session holds (the tokens of a later sign-in, or
        // nothing), no sign-out is left to finish. Until then a remembered one stays.
        if (written && !m_pendingWrite) {
            setSignOutPending(false);
        }
    }
    m_writing = false;
    Q_EMIT saved();
}

void Session::setSignInKept(bool kept)
{
    if (std::exchange(m_signInKept, kept) == kept) {
        return;
    }
    if (!kept) {
        std::fprintf(stderr, "morvantide: the keychain did not keep the sign-in; it lasts until "
                             "the app quits\n");
    }
    Q_EMIT signInKeptChanged();
}

bool Session::isRevocationPending() const
{
    return m_settings && m_revocations &&
           m_settings->value(revocationPendingKey()).toStringList().contains(m_revocations->name());
}

void Session::setRevocationPending(bool pending)
{
    if (!m_settings || !m_revocations || isRevocationPending() == pending) {
        return;
    }
    QStringList names = m_settings->value(revocationPendingKey()).toStringList();
    if (pending) {
        names.append(m_revocations->name());
    } else {
        names.removeAll(m_revocations->name());
    }
    if (names.isEmpty()) {
        m_settings->remove(revocationPendingKey());
    } else {
        m_settings->setValue(revocationPendingKey(), names);
    }
    m_settings->sync();
}

bool Session::isSignOutPending() const
{
    return m_settings &&
           m_settings->value(signOutPendingKey()).toStringList().contains(m_secrets->name());
}

void Session::setSignOutPending(bool pending)
{
    if (!m_settings || isSignOutPending() == pending) {
        return;
    }
    // A sign-out under another identity provider (a developer setting) is not this one's to
    // finish, nor this one its.
    QStringList names = m_settings->value(signOutPendingKey()).toStringList();
    if (pending) {
        names.append(m_secrets->name());
    } else {
        names.removeAll(m_secrets->name());
    }
    if (names.isEmpty()) {
        m_settings->remove(signOutPendingKey());
    } else {
        m_settings->setValue(signOutPendingKey(), names);
    }
    // On disk at once: the application may end (or be ended) before the keyring answers.
    m_settings->sync();
}

#include "Session.moc"
