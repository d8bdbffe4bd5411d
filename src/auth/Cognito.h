#pragma once

#include "Tokens.h"
#include "service/Config.h"
#include "service/HttpAnswer.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QUrl>
#include <chrono>
#include <optional>

class Clock;
class QNetworkAccessManager;

//! The client of the identity provider's JSON API: password sign-in and token refresh through
//! its InitiateAuth action. Every failure is an AuthError carrying the user-facing message.
//! Keeps no state between calls.
class Cognito
{
public:
    Cognito(QNetworkAccessManager *network, Clock *clock, QUrl endpoint = Config::cognitoEndpoint(),
            QString clientId = Config::cognitoClientId());

    //! The time-out of one exchange (60 seconds unless changed).
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    //! Signs in with an e-mail address (already trimmed and lower-cased) and a password.
    QCoro::Task<Tokens> signIn(QString email, QString password);
    //! New tokens for these: a plain refresh, then, if that fails and a device key is known, one
    //! more attempt that carries the device key.
    QCoro::Task<Tokens> refresh(Tokens tokens);
    //! Revokes a refresh token (the RevokeToken action), and with it the tokens issued from it.
    //! True once the provider has answered (an answer that refuses the token, unknown or
    //! revoked already, counts: there is nothing left to revoke); false when it could not be
    //! reached or failed (another try may go through). Never throws.
    QCoro::Task<bool> revoke(QString refreshToken);
    //! One exchange: POST of body plus "ClientId" with the action in "X-Amz-Target". Returns the
    //! answer object of a status-200 answer.
    QCoro::Task<QJsonObject> call(QString action, QJsonObject body);
    //! The POST of one action (body plus "ClientId"), its answer read.
    QCoro::Task<ReplyPtr> post(QString action, QJsonObject body);

    //! Tokens from an InitiateAuth answer; what the answer lacks comes from prev. Throws
    //! AuthError when the answer holds no tokens (a challenge) or no refresh token can be had.
    static Tokens tokens(const QJsonObject &answer, const std::optional<Tokens> &prev,
                         const QDateTime &now);
    //! The user-facing message for a failed answer's "__type" and "message".
    static QString failureMessage(const QString &action, const QJsonObject &body,
                                  const QJsonObject &answer);

private:
    QNetworkAccessManager *m_network;
    Clock *m_clock;
    QUrl m_endpoint;
    QString m_clientId;
    std::chrono::milliseconds m_timeout{std::chrono::seconds(60)};
};
