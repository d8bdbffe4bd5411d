#pragma once

#include "RouteGroup.h"

#include "DemoRequest.h"
#include "DemoResponse.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUrl>

#include <functional>
#include <utility>

//! The identity provider's hosted sign-in pages and code exchange (authorization code with a
//! PKCE proof key, S256) under auth/, and the web site's sign-in return page
//! api/auth/google/callback, which forwards the browser to the app's "morvantide" scheme.
//!
//! auth/oauth2/authorize checks its eight items and shows a page with a "Continue as demo user"
//! link; auth/oauth2/continue sends the browser to the redirect address with a single-use code
//! and the state; auth/oauth2/token exchanges the code for tokens.
class HostedPagesRoutes : public RouteGroup
{
public:
    //! Makes the identity and refresh tokens of a completed sign-in for an e-mail address.
    using Issuer = std::function<std::pair<QString, QString>(const QString &email)>;

    //! The prefix of the pages that stand in for the provider's hosted-pages domain.
    static QString domainPath() { return QStringLiteral("auth/"); }

    //! siteBase gives the redirect address the service accepts (its own base when it also stands
    //! in for the web site); now gives the service's time.
    HostedPagesRoutes(std::function<QUrl()> siteBase, std::function<QDateTime()> now,
                      QString clientId, QString email, Issuer issuer);

    void registerRoutes(Router &router) override;

    //! The shape of a successful token answer, so that clients can be tried against broken ones.
    struct TokenAnswer
    {
        bool idToken = true;
        bool refreshToken = true;
        bool expiresIn = true;
        //! The "expires_in" value, in seconds.
        int lifetime = 3600;
    };
    void setTokenAnswer(const TokenAnswer &answer) { m_answer = answer; }
    //! Forgets pending sign-ins and codes, and restores the usual answer.
    void reset();

    //! How long a code may wait for its exchange.
    static constexpr int CodeLifetimeSeconds = 300;

private:
    struct Authorization
    {
        QString provider;
        QString redirectUri;
        QString state;
        QString challenge;
    };
    struct Code
    {
        Authorization authorization;
        QDateTime issuedAt;
        bool used = false;
    };

    DemoResponse authorize(const DemoRequest &request);
    DemoResponse proceed(const DemoRequest &request);
    DemoResponse token(const DemoRequest &request);
    static DemoResponse forward(const DemoRequest &request);
    QString redirectUri() const;

    std::function<QUrl()> m_siteBase;
    std::function<QDateTime()> m_now;
    QString m_clientId;
    QString m_email;
    Issuer m_issuer;
    TokenAnswer m_answer;
    QHash<QString, Authorization> m_authorizations;
    QHash<QString, Code> m_codes;
};
