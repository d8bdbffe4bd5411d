#pragma once

#include "DemoAccount.h"
#include "DemoIdentity.h"
#include "DemoRequest.h"
#include "DemoResponse.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

//! The demo service's identity provider: the InitiateAuth and RevokeToken actions of the
//! provider's JSON API (password sign-in, token refresh, revocation of a refresh token), the
//! identity tokens it issues (HS256-signed JWTs with "exp" and "email"), their validation for the
//! service's endpoints, and revocation.
class IdentityProvider
{
public:
    //! The shared password of the demo identities.
    static QString demoPassword();
    //! The demo identities, one for every way a password sign-in can end.
    static QList<DemoIdentity> demoIdentities();

    //! How a successful answer looks, so that clients can be tried against every shape.
    struct AnswerShape
    {
        enum class ExpiresIn { Lifetime, Omitted, Fixed };
        //! The identity token carries "exp".
        bool expClaim = true;
        ExpiresIn expiresIn = ExpiresIn::Lifetime;
        int fixedExpiresIn = 0;
        //! A password sign-in's answer carries "RefreshToken" (the real provider's always does).
        bool refreshTokenOnSignIn = true;
        //! The HTTP status of a successful answer (the real provider always sends 200).
        int status = 200;
        //! Put before "#" in the "__type" of errors, as some of the provider's front ends do.
        QString typePrefix;
    };

    //! now gives the provider's current time; clientId is the only app client it knows.
    IdentityProvider(std::function<QDateTime()> now, QString clientId);

    QString clientId() const { return m_clientId; }
    void addIdentity(const DemoIdentity &identity);
    std::optional<DemoIdentity> identity(const QString &email) const;

    //! How long an identity token is valid (one hour unless changed).
    void setIdTokenLifetime(std::chrono::seconds lifetime) { m_lifetime = lifetime; }
    std::chrono::seconds idTokenLifetime() const { return m_lifetime; }
    void setAnswerShape(const AnswerShape &shape) { m_shape = shape; }
    const AnswerShape &answerShape() const { return m_shape; }
    //! Consecutive failed password sign-ins for one user before "TooManyRequestsException".
    static constexpr int MaxFailures = 5;

    //! Answers one POST to the provider's endpoint.
    DemoResponse handle(const DemoRequest &request);

    //! The account an identity token stands for: one this provider issued (signature checked),
    //! not expired and not revoked.
    std::optional<DemoAccount> validate(const QString &idToken) const;
    //! Issues tokens for an identity directly, as a sign-in would: {idToken, refreshToken}.
    std::pair<QString, QString> issue(const QString &email);
    void revokeIdToken(const QString &idToken);
    void revokeRefreshToken(const QString &refreshToken);
    //! Replaces the companies a known user follows; false for an unknown user.
    bool setFollows(const QString &email, const QList<int> &companyIds);

    //! What must outlive the process for a returning user: the signing key, the tokens issued
    //! and not yet expired (refresh tokens never expire), revocations, and each user's follows.
    QJsonObject state() const;
    //! Takes over a state() of an earlier run; users it names but this provider does not know
    //! are left out.
    void restore(const QJsonObject &state);
    //! Called after every change that state() shows.
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }
    //! Forgets failed attempts and restores the usual answer shape and lifetime.
    void reset();

private:
    struct IssuedIdToken
    {
        QString email;
        QDateTime expiresAt;
        bool revoked = false;
    };
    struct IssuedRefreshToken
    {
        QString email;
        QString deviceKey;
        bool revoked = false;
    };
    struct Failures
    {
        int count = 0;
        QDateTime last;
    };

    DemoResponse initiateAuth(const QJsonObject &body);
    //! RevokeToken: the refresh token is refused from then on.
    DemoResponse revokeToken(const QJsonObject &body);
    DemoResponse passwordAuth(const QJsonObject &parameters);
    DemoResponse refreshAuth(const QJsonObject &parameters);
    DemoResponse success(const QString &email, bool withRefreshToken, const QString &newDeviceKey);
    DemoResponse failure(const QString &type, const QString &message) const;
    QString signedToken(const QJsonObject &payload) const;
    //! The claims of a token this provider signed.
    std::optional<QJsonObject> verifiedClaims(const QString &idToken) const;
    static QString randomToken(int bytes);
    void changed() const;

    std::function<QDateTime()> m_now;
    QString m_clientId;
    QByteArray m_signingKey;
    QHash<QString, DemoIdentity> m_identities;
    std::chrono::seconds m_lifetime{3600};
    AnswerShape m_shape;
    QHash<QString, IssuedIdToken> m_idTokens; // by "jti"
    QHash<QString, IssuedRefreshToken> m_refreshTokens;
    QHash<QString, Failures> m_failures;
    int m_issued = 0;
    std::function<void()> m_changed;
};
