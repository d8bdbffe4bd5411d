/*
 * Signs a user in through the browser with an authorization code and PKCE. signIn opens the
 * provider's page and suspends on a shared Attempt, which a callback, cancel, a newer sign-in, the
 * time limit or the flow's destruction brings to an end; a valid callback's code is then exchanged
 * for tokens. m_pending holds the attempt still waiting, if there is one. Except in the
 * destructor, attempts finish through end, and the waiting coroutine is resumed from the event
 * loop by resumeLater.
 */
#include "OAuthFlow.h"

#include "AuthError.h"
#include "BrowserOpener.h"
#include "JWT.h"
#include "OAuthRequests.h"
#include "PKCE.h"
#include "service/Clock.h"
#include "service/HttpAnswer.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>
#include <cmath>
#include <coroutine>
#include <optional>

namespace {

const auto callbackScheme = QStringLiteral("morvantide");

AuthError cancelledError()
{
    return AuthError(QStringLiteral("Sign-in was cancelled."));
}

// Shared by several causes: a browser that did not open, a callback without the right state and
// code, and an unusable token answer.
AuthError failedError()
{
    return AuthError(QStringLiteral("Sign-in failed. Please try again."));
}

// The first occurrence counts; an item without a value counts as missing.
std::optional<QString> queryItem(const QUrlQuery &query, const QString &name)
{
    if (!query.hasQueryItem(name)) {
        return std::nullopt;
    }
    // Percent escapes are decoded but a plain '+' is not turned into a space: "a%2Bb" and "a+b"
    // both give "a+b".
    const QString value = query.queryItemValue(name, QUrl::FullyDecoded);
    if (value.isEmpty()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

//! One sign-in between opening the browser and its end: the state it expects back, and how it
//! ended (a callback, or cancelled) once it has.
struct OAuthFlow::Attempt
{
    QString state;
    // Goes from false to true once and never back; cancelled and callback mean something only
    // after that.
    bool ended = false;
    bool cancelled = false;
    QUrl callback;
    // Null until signIn suspends, and cleared again just before it is resumed.
    std::coroutine_handle<> waiter;
};

//! Suspends the signing-in coroutine until its attempt has ended.
class OAuthFlow::AttemptAwaiter
{
public:
    explicit AttemptAwaiter(std::shared_ptr<Attempt> attempt) : m_attempt(std::move(attempt)) {}
    // The attempt can already have ended while the browser was being opened. signIn then goes
    // straight on, and the queued resumption finds no waiter and does nothing.
    bool await_ready() const noexcept { return m_attempt->ended; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { m_attempt->waiter = waiter; }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<Attempt> m_attempt;
};

OAuthFlow::OAuthFlow(QNetworkAccessManager *network, BrowserOpener *browser, Clock *clock,
                     QObject *parent)
    : OAuthFlow(network, browser, clock, Endpoints{}, parent)
{}

OAuthFlow::OAuthFlow(QNetworkAccessManager *network, BrowserOpener *browser, Clock *clock,
                     Endpoints endpoints, QObject *parent)
    : QObject(parent), m_network(network), m_browser(browser), m_clock(clock),
      m_endpoints(std::move(endpoints))
{}

OAuthFlow::~OAuthFlow()
{
    // Does not go through end, so no pendingChanged is emitted from a flow being destroyed. The
    // attempt is marked cancelled, which makes signIn throw before it touches a member again.
    if (const std::shared_ptr<Attempt> pending = std::exchange(m_pending, nullptr)) {
        pending->ended = true;
        pending->cancelled = true;
        resumeLater(pending);
    }
}

QCoro::Task<Tokens> OAuthFlow::signIn(QString provider)
{
    // Fresh for each sign-in. The verifier stays in this coroutine until the exchange; the
    // browser's address is built from the challenge derived from it.
    const QString verifier = PKCE::verifier();
    const QString state = PKCE::state();
    const QString challenge = PKCE::challenge(verifier);
    const QUrl redirectUri = OAuthRequests::redirectUri(m_endpoints.siteBase);
    const QUrl authorize = OAuthRequests::authorizeUrl(
        m_endpoints.cognitoDomain, provider, m_endpoints.clientId, redirectUri, state, challenge);

    auto attempt = std::make_shared<Attempt>();
    attempt->state = state;
    // Must come before the browser opens, or a callback arriving during that call would find
    // nothing pending and be refused.
    begin(attempt);

    if (!m_browser->open(authorize)) {
        end(attempt, true);
        throw failedError();
    }
    // From here on the flow may be gone. That case arrives as cancelled, so the check below has to
    // stay ahead of any use of members.
    co_await AttemptAwaiter(attempt);

    if (attempt->cancelled) {
        throw cancelledError();
    }
    const std::optional<QString> code = codeFromCallback(attempt->callback, state);
    if (!code) {
        throw failedError();
    }
    // OAuth requires the redirect address here to match the one sent in the authorize request,
    // hence the same variable.
    co_return co_await exchange(*code, redirectUri, verifier);
}

std::optional<QString> OAuthFlow::codeFromCallback(const QUrl &callback, const QString &state)
{
    const QUrlQuery query(callback);
    const std::optional<QString> returnedState = queryItem(query, QStringLiteral("state"));
    const std::optional<QString> code = queryItem(query, QStringLiteral("code"));
    // For an expected state "s1", "?state=s1&code=abc" gives "abc"; "?state=s2&code=abc" and
    // "?state=s1" give nothing. The comparison is exact, and it ties the code to the sign-in that
    // asked for it.
    if (!returnedState || *returnedState != state || !code) {
        return std::nullopt;
    }
    return code;
}

bool OAuthFlow::isCallback(const QUrl &url)
{
    // Looks at the scheme alone; the state and code are examined later by codeFromCallback.
    return url.scheme().compare(callbackScheme, Qt::CaseInsensitive) == 0;
}

bool OAuthFlow::handleCallback(const QUrl &url)
{
    // A callback that comes after the attempt has ended, such as a repeated one, is refused here.
    // True means only that a waiting attempt was ended, not that the sign-in succeeded.
    if (!isCallback(url) || !m_pending) {
        return false;
    }
    end(m_pending, false, url);
    return true;
}

void OAuthFlow::cancel()
{
    if (m_pending) {
        end(m_pending, true);
    }
}

void OAuthFlow::begin(const std::shared_ptr<Attempt> &attempt)
{
    // The new attempt takes the place first, so that ending the old one finds a different
    // m_pending and neither clears it nor emits pendingChanged. Something was pending before and
    // still is, so the signal is sent only when nothing was replaced.
    const std::shared_ptr<Attempt> replaced = std::exchange(m_pending, attempt);
    QCoro::connect(expireLater(attempt), this, [] {});
    if (replaced) {
        end(replaced, true);
    } else {
        Q_EMIT pendingChanged();
    }
}

// By value: the caller may pass m_pending itself, which is cleared below.
void OAuthFlow::end(std::shared_ptr<Attempt> attempt, bool cancelled, const QUrl &callback)
{
    // The first ending wins: a cancel or time limit that comes after a callback changes nothing.
    if (attempt->ended) {
        return;
    }
    attempt->ended = true;
    attempt->cancelled = cancelled;
    attempt->callback = callback;
    // False for an attempt that begin has just replaced. The member is cleared before the signal,
    // so that listeners already see no pending sign-in.
    if (m_pending == attempt) {
        m_pending.reset();
        Q_EMIT pendingChanged();
    }
    resumeLater(attempt);
}

void OAuthFlow::resumeLater(const std::shared_ptr<Attempt> &attempt)
{
    // From the event loop, never inside the call that ended the attempt (handleCallback, cancel,
    // a new sign-in): the sign-in's continuation may destroy whatever made that call. No context
    // object, so that the waiting sign-in always ends; if this flow is gone by then, it ends as
    // cancelled and touches nothing of it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [attempt, self = QPointer<OAuthFlow>(this)] {
            if (!self) {
                attempt->cancelled = true;
            }
            // Taking the handle out ensures the coroutine is resumed at most once. It is null when
            // signIn never suspended, for example because the browser failed to open.
            if (const std::coroutine_handle<> waiter = std::exchange(attempt->waiter, {})) {
                waiter.resume();
            }
        },
        Qt::QueuedConnection);
}

QCoro::Task<> OAuthFlow::expireLater(std::weak_ptr<Attempt> attempt)
{
    // The sleep may outlast the flow, so this is checked before any member is used again. The weak
    // pointer keeps the timer from holding a finished attempt in memory.
    const QPointer<OAuthFlow> self(this);
    co_await m_clock->sleep(callbackWait);
    if (!self) {
        co_return;
    }
    // signIn still holds its attempt during the token exchange, so a live pointer alone does not
    // mean it is waiting. The limit covers the wait for the browser, not the exchange.
    if (const std::shared_ptr<Attempt> waiting = attempt.lock(); waiting && !waiting->ended) {
        end(waiting, true);
    }
}

QCoro::Task<Tokens> OAuthFlow::exchange(QString code, QUrl redirectUri, QString verifier)
{
    QNetworkRequest request(OAuthRequests::tokenUrl(m_endpoints.cognitoDomain));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    const std::chrono::milliseconds timeout = m_exchangeTimeout;
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    // The body carries the code and its verifier: it goes to the provider's token page only.
    followNoRedirect(request);
    const QByteArray body =
        OAuthRequests::tokenBody(m_endpoints.clientId, code, redirectUri, verifier);

    // Copied, like the time-out above, so that no member is read after the wait and the flow may
    // be destroyed meanwhile. The clock itself must still exist when the answer arrives.
    Clock *clock = m_clock;
    const ReplyPtr reply(m_network->post(request, body));
    limitBody(*reply, BodyLimit::identity);
    limitTime(*reply, timeout);
    co_await reply.get();

    const std::optional<int> status = httpStatus(*reply);
    // Without an HTTP status there is no answer to judge, so the user sees Qt's description of the
    // network error.
    if (!status) {
        throw AuthError(reply->errorString());
    }
    co_return tokensFromAnswer(*status, reply->readAll(), clock->now());
}

Tokens OAuthFlow::tokensFromAnswer(int status, const QByteArray &body, const QDateTime &now)
{
    if (status != 200) {
        throw failedError();
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        throw failedError();
    }
    const QJsonObject answer = document.object();
    const QJsonValue idToken = answer.value(QStringLiteral("id_token"));
    const QJsonValue refreshToken = answer.value(QStringLiteral("refresh_token"));
    // Both are required, as there are no earlier tokens to fall back on here, unlike in a refresh
    // by Cognito.
    if (!idToken.isString() || !refreshToken.isString()) {
        throw failedError();
    }

    Tokens tokens;
    tokens.idToken = idToken.toString();
    tokens.refreshToken = refreshToken.toString();
    tokens.expiresAt =
        Tokens::expiryOf(tokens.idToken, answer.value(QStringLiteral("expires_in")), now);
    // A missing address does not fail the sign-in. No device key is set on this path either, so
    // Cognito::refresh makes a single attempt with these tokens.
    const QJsonValue email = JWT::claims(tokens.idToken).value(QStringLiteral("email"));
    if (email.isString()) {
        tokens.email = email.toString();
    }
    return tokens;
}
