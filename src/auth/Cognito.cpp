/*
 * Talks to the Amazon Cognito JSON API and turns its answers into Tokens or into a message for the
 * user. Sign-in and refresh build a body and pass it to call, which sends it through post and
 * either returns the answer object or throws an AuthError worded by failureMessage; tokens then
 * builds the result. Revocation goes to post directly, because it judges the bare status. The
 * coroutines read members again after waiting, so the Cognito object, its network manager and its
 * clock must outlive every exchange under way.
 */
#include "Cognito.h"

#include "AuthError.h"
#include "JWT.h"
#include "service/Clock.h"
#include "service/HttpAnswer.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <cmath>
#include <memory>

namespace {

// Shared by the requests and by failureMessage, which compares the action against it to tell a
// failed refresh from a failed sign-in.
const QString initiateAuth = QStringLiteral("InitiateAuth");

// With withDeviceKey set but no device key stored, the body is the same as that of a plain
// refresh.
QJsonObject refreshBody(const Tokens &tokens, bool withDeviceKey)
{
    QJsonObject parameters{{QStringLiteral("REFRESH_TOKEN"), tokens.refreshToken}};
    if (withDeviceKey && tokens.deviceKey) {
        parameters.insert(QStringLiteral("DEVICE_KEY"), *tokens.deviceKey);
    }
    return {{QStringLiteral("AuthFlow"), QStringLiteral("REFRESH_TOKEN_AUTH")},
            {QStringLiteral("AuthParameters"), parameters}};
}

} // namespace

Cognito::Cognito(QNetworkAccessManager *network, Clock *clock, QUrl endpoint, QString clientId)
    : m_network(network), m_clock(clock), m_endpoint(std::move(endpoint)),
      m_clientId(std::move(clientId))
{}

// The parameters are taken by value because the coroutine's frame must own them across the wait.
// The client id therefore goes into this copy only, and the body that call keeps for
// failureMessage is without it.
QCoro::Task<ReplyPtr> Cognito::post(QString action, QJsonObject body)
{
    body.insert(QStringLiteral("ClientId"), m_clientId);
    QNetworkRequest request(m_endpoint);
    // Qt's transfer timeout measures a stretch without progress, so a slowly trickling answer
    // could outlast it; limitTime is given the same value below. Both, like the body limit, are
    // set before the wait begins.
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    request.setRawHeader("Content-Type", "application/x-amz-json-1.1");
    request.setRawHeader("X-Amz-Target", "AWSCognitoIdentityProviderService." + action.toUtf8());
    // The body carries a password or a token: it goes to the configured endpoint only.
    followNoRedirect(request);
    ReplyPtr reply(m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    limitBody(*reply, BodyLimit::identity);
    limitTime(*reply, m_timeout);
    co_await reply.get();
    co_return reply;
}

QCoro::Task<QJsonObject> Cognito::call(QString action, QJsonObject body)
{
    const ReplyPtr reply = co_await post(action, body);

    const std::optional<int> status = httpStatus(*reply);
    if (!status) {
        throw AuthError(QStringLiteral("Can't reach the sign-in service. Check your connection."));
    }
    // An answer that is not a JSON object reads as the empty object; that alone is no failure.
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    // Any other status is a failure, even another 2xx or a redirect, which is not followed. The
    // answer is parsed before this test because a failed one carries the error name.
    if (*status == 200) {
        co_return answer;
    }
    throw AuthError(failureMessage(action, body, answer));
}

QString Cognito::failureMessage(const QString &action, const QJsonObject &body,
                                const QJsonObject &answer)
{
    const QJsonValue type = answer.value(QStringLiteral("__type"));
    // The error name may follow a prefix ending in '#': "a#NotAuthorizedException" gives
    // "NotAuthorizedException", and a type without '#' is taken whole. A missing type leaves the
    // name empty, so only the fallbacks at the end apply.
    const QStringList pieces =
        (type.isString() ? type.toString() : QString()).split(u'#', Qt::SkipEmptyParts);
    const QString name = pieces.isEmpty() ? QString() : pieces.last();
    const QString host = Config::siteDisplayHost();

    if (name == QLatin1String("NotAuthorizedException") ||
        name == QLatin1String("UserNotFoundException")) {
        // Sign-in and refresh use the same action, so only the flow in the request body tells an
        // ended session from a wrong password.
        const QJsonValue flow = body.value(QStringLiteral("AuthFlow"));
        if (action == initiateAuth && flow.isString() &&
            flow.toString() == QLatin1String("REFRESH_TOKEN_AUTH")) {
            return QStringLiteral("Your session ended. Please sign in again.");
        }
        return QStringLiteral("That email and password don't match.");
    }
    if (name == QLatin1String("UserNotConfirmedException")) {
        return QStringLiteral("Confirm your email on ") + host +
               QStringLiteral(" first, then sign in here.");
    }
    if (name == QLatin1String("PasswordResetRequiredException")) {
        return QStringLiteral("Reset your password on ") + host +
               QStringLiteral(", then sign in here.");
    }
    if (name == QLatin1String("TooManyRequestsException") ||
        name == QLatin1String("LimitExceededException")) {
        return QStringLiteral("Too many tries. Wait a minute and try again.");
    }
    const QJsonValue message = answer.value(QStringLiteral("message"));
    if (message.isString()) {
        return message.toString();
    }
    return QStringLiteral("Sign-in failed. Please try again.");
}

Tokens Cognito::tokens(const QJsonObject &answer, const std::optional<Tokens> &prev,
                       const QDateTime &now)
{
    // A challenge also arrives with status 200 but without these members. Missing values read as
    // undefined and fail the checks below, so no half-filled Tokens is returned.
    const QJsonValue resultValue = answer.value(QStringLiteral("AuthenticationResult"));
    const QJsonValue idToken = resultValue.toObject().value(QStringLiteral("IdToken"));
    if (!resultValue.isObject() || !idToken.isString()) {
        throw AuthError(QStringLiteral("This account needs an extra sign-in step. Sign in on ") +
                        Config::siteDisplayHost() + QStringLiteral(" once, then try again."));
    }
    const QJsonObject result = resultValue.toObject();

    Tokens tokens;
    tokens.idToken = idToken.toString();

    const QJsonValue refreshToken = result.value(QStringLiteral("RefreshToken"));
    if (refreshToken.isString()) {
        tokens.refreshToken = refreshToken.toString();
    } else if (prev) {
        tokens.refreshToken = prev->refreshToken;
    } else {
        throw AuthError(QStringLiteral("Sign-in did not return a session."));
    }

    tokens.expiresAt =
        Tokens::expiryOf(tokens.idToken, result.value(QStringLiteral("ExpiresIn")), now);

    const QJsonValue deviceKey = result.value(QStringLiteral("NewDeviceMetadata"))
                                     .toObject()
                                     .value(QStringLiteral("DeviceKey"));
    // A refresh answer without a new device key keeps the old one; otherwise the next refresh
    // would lose its second attempt.
    if (deviceKey.isString()) {
        tokens.deviceKey = deviceKey.toString();
    } else if (prev) {
        tokens.deviceKey = prev->deviceKey;
    }

    // An unreadable token yields empty claims, so the earlier address is kept and nothing is
    // thrown.
    const QJsonValue email = JWT::claims(tokens.idToken).value(QStringLiteral("email"));
    if (email.isString()) {
        tokens.email = email.toString();
    } else if (prev) {
        tokens.email = prev->email;
    }
    return tokens;
}

QCoro::Task<Tokens> Cognito::signIn(QString email, QString password)
{
    const QJsonObject body{
        {QStringLiteral("AuthFlow"), QStringLiteral("USER_PASSWORD_AUTH")},
        {QStringLiteral("AuthParameters"),
         QJsonObject{{QStringLiteral("USERNAME"), email}, {QStringLiteral("PASSWORD"), password}}},
    };
    const QJsonObject answer = co_await call(initiateAuth, body);
    // The clock is read after the answer has arrived, not when the request was sent.
    co_return tokens(answer, std::nullopt, m_clock->now());
}

QCoro::Task<Tokens> Cognito::refresh(Tokens current)
{
    try {
        const QJsonObject answer = co_await call(initiateAuth, refreshBody(current, false));
        co_return tokens(answer, current, m_clock->now());
    } catch (const AuthError &) {
        // The second attempt stands outside the handler because C++ forbids co_await inside a
        // catch block. Any AuthError leads there, including one from tokens when a status-200
        // answer lacks them.
        if (!current.deviceKey) {
            throw;
        }
    }
    // The first failure is dropped: the attempt with the remembered device decides.
    const QJsonObject answer = co_await call(initiateAuth, refreshBody(current, true));
    co_return tokens(answer, current, m_clock->now());
}

QCoro::Task<bool> Cognito::revoke(QString refreshToken)
{
    const QJsonObject body{{QStringLiteral("Token"), refreshToken}};
    const ReplyPtr reply = co_await post(QStringLiteral("RevokeToken"), body);
    // For example, 200 and 400 give true, while 429, 503 and no status give false, so the caller
    // can try again.
    const std::optional<int> status = httpStatus(*reply);
    // A 4xx answer refuses this token for good (unknown, revoked, another client's); a 5xx one,
    // or none, may go through later.
    co_return status &&*status < 500 && *status != 429;
}
