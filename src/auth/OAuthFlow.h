#pragma once

#include "Tokens.h"
#include "service/Config.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

class BrowserOpener;
class Clock;
class QNetworkAccessManager;

//! Browser sign-in through the identity provider's hosted pages (authorization code with a PKCE
//! proof key, S256): opens the authorize page in the default browser, takes the "morvantide"
//! callback that the running instance receives, checks the state and exchanges the code.
//!
//! A browser tab cannot report that the user gave up, so a pending sign-in ends as cancelled
//! when `cancel` is called, when a new sign-in replaces it, or when no callback came within
//! `callbackWait`. Nothing here is logged: the code and the tokens are secrets.
class OAuthFlow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool pending READ isPending NOTIFY pendingChanged)

public:
    //! Where the flow sends the browser and the code; the built-in settings unless a test or a
    //! demo run points it elsewhere.
    struct Endpoints
    {
        QUrl siteBase = Config::siteBase();
        QUrl cognitoDomain = Config::cognitoDomain();
        QString clientId = Config::cognitoClientId();
    };

    //! How long a pending sign-in waits for the browser to come back.
    static constexpr std::chrono::minutes callbackWait{5};
    //! The time-out of the code exchange.
    static constexpr std::chrono::seconds exchangeTimeout{60};

    OAuthFlow(QNetworkAccessManager *network, BrowserOpener *browser, Clock *clock,
              QObject *parent = nullptr);
    OAuthFlow(QNetworkAccessManager *network, BrowserOpener *browser, Clock *clock,
              Endpoints endpoints, QObject *parent = nullptr);
    //! A sign-in still waiting for its callback ends as cancelled.
    ~OAuthFlow() override;

    //! Signs in with an outside identity ("Google" or "SignInWithApple"). Throws AuthError:
    //! "Sign-in was cancelled." (cancelled, replaced or expired), "Sign-in failed. Please try
    //! again." (no browser, wrong or missing state or code, a refused exchange), or the network's
    //! own description when the exchange got no HTTP answer.
    QCoro::Task<Tokens> signIn(QString provider);

    //! Offers a "morvantide" URL that reached the application. Only a pending sign-in takes it,
    //! and only the first one; returns whether it was taken. The sign-in goes on from the event
    //! loop, after this call has returned.
    bool handleCallback(const QUrl &url);
    //! Whether a URL is meant for the sign-in: its scheme is "morvantide" (in any case).
    static bool isCallback(const QUrl &url);

    //! Ends a pending sign-in as cancelled; nothing happens when none is pending.
    void cancel();

    //! A sign-in waits for the browser to come back.
    bool isPending() const { return m_pending != nullptr; }

    //! The whole code exchange, from the request to the last byte of the answer, ends after
    //! this (exchangeTimeout unless set; the tests set less).
    void setExchangeTimeout(std::chrono::milliseconds timeout) { m_exchangeTimeout = timeout; }

    //! Tokens from the token endpoint's answer: status 200, a JSON object with "id_token" and
    //! "refresh_token" strings; expiry from the token's "exp", else now + "expires_in" (3600
    //! when missing or not a number); e-mail from its "email" claim; no device key.
    static Tokens tokensFromAnswer(int status, const QByteArray &body, const QDateTime &now);

    //! The code a callback URL carries for the sign-in that sent `state`: its query's first
    //! "state" item (fully decoded) equals `state` and its first "code" item is not empty.
    //! Nothing otherwise.
    static std::optional<QString> codeFromCallback(const QUrl &callback, const QString &state);

Q_SIGNALS:
    void pendingChanged();

private:
    struct Attempt;
    class AttemptAwaiter;

    void begin(const std::shared_ptr<Attempt> &attempt);
    void end(std::shared_ptr<Attempt> attempt, bool cancelled, const QUrl &callback = {});
    void resumeLater(const std::shared_ptr<Attempt> &attempt);
    QCoro::Task<> expireLater(std::weak_ptr<Attempt> attempt);
    QCoro::Task<Tokens> exchange(QString code, QUrl redirectUri, QString verifier);

    QNetworkAccessManager *m_network;
    BrowserOpener *m_browser;
    Clock *m_clock;
    Endpoints m_endpoints;
    std::shared_ptr<Attempt> m_pending;
    std::chrono::milliseconds m_exchangeTimeout = exchangeTimeout;
};
