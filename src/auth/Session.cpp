#include "Session.h"

#include "AuthError.h"
#include "Cognito.h"
#include "TokenStore.h"
#include "service/Clock.h"

#include <QCoroSignal>
#include <QPointer>

//! The outcome of one renewal, which every caller that asked while it ran waits for.
class SessionRenewal : public QObject
{
    Q_OBJECT

public:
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
    bool m_done = false;
    std::optional<QString> m_idToken;
};

namespace {

// A token is handed out unrenewed only while more than this much of its life remains.
constexpr qint64 renewalMarginMs = 120 * 1000;

bool sameMe(const std::optional<Me> &a, const std::optional<Me> &b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || (a->email == b->email && a->plan == b->plan && a->isPaid == b->isPaid);
}

} // namespace

Session::Session(SecretStore *secrets, Cognito *cognito, Clock *clock, QObject *parent)
    : QObject(parent), m_secrets(secrets), m_cognito(cognito), m_clock(clock)
{
    // Runs until the secret store answers, then finishes on its own.
    (void)load();
}

Session::~Session() = default;

QCoro::Task<> Session::load()
{
    const QPointer<Session> self(this);
    const quint64 generation = m_generation;
    const std::optional<Tokens> stored = co_await TokenStore::load(m_secrets);
    if (!self || m_loaded) {
        // Gone, or a sign-in or sign-out came first and made the stored record stale.
        co_return;
    }
    if (generation == m_generation) {
        assignTokens(stored);
    }
    markLoaded();
}

void Session::markLoaded()
{
    if (!m_loaded) {
        m_loaded = true;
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
    ++m_generation;
    // A renewal still running belongs to the tokens being replaced; new callers start afresh.
    m_refreshing.reset();
    markLoaded();
    assignTokens(tokens);
    store(std::move(tokens));
}

void Session::signOut()
{
    ++m_generation;
    m_refreshing.reset();
    markLoaded();
    assignTokens(std::nullopt);
    setMe(std::nullopt);
    store(std::nullopt);
}

QCoro::Task<std::optional<QString>> Session::idToken(bool force)
{
    co_await waitLoaded();
    if (!m_tokens) {
        co_return std::nullopt;
    }
    if (!force && m_clock->now().msecsTo(m_tokens->expiresAt) > renewalMarginMs) {
        // A copy: QCoro 0.8 moves from an lvalue of another type than the task's.
        co_return std::optional<QString>(m_tokens->idToken);
    }
    std::shared_ptr<SessionRenewal> renewal = m_refreshing;
    if (!renewal) {
        renewal = std::make_shared<SessionRenewal>();
        m_refreshing = renewal;
        (void)renew(renewal, *m_tokens);
    }
    if (!renewal->isDone()) {
        co_await qCoro(renewal.get(), &SessionRenewal::finished);
    }
    co_return renewal->idToken();
}

QCoro::Task<> Session::renew(std::shared_ptr<SessionRenewal> renewal, Tokens tokens)
{
    const QPointer<Session> self(this);
    const quint64 generation = m_generation;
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
    if (generation != m_generation) {
        // The user signed out or signed in again while this ran: its result belongs to tokens
        // that are gone and must not bring them back. Callers get what the session holds now.
        renewal->finish(m_tokens ? std::optional<QString>(m_tokens->idToken) : std::nullopt);
        co_return;
    }
    if (result) {
        set(*result);
        renewal->finish(result->idToken);
    } else {
        signOut();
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
        co_await TokenStore::save(m_secrets, value);
        if (!self) {
            co_return;
        }
    }
    m_writing = false;
    Q_EMIT saved();
}

#include "Session.moc"
