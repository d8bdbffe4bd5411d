#pragma once

#include <QObject>
#include <QUrl>
#include <memory>

class API;
class Cognito;
class DesktopBrowserOpener;
class FeedStore;
class KeychainSecretStore;
class Notifier;
class OAuthFlow;
class QNetworkAccessManager;
class QSettings;
class Session;
class SingleInstance;
class SystemClock;

//! Owns the application's long-lived objects for the life of the process and connects them:
//! the session over the keychain, the feed store and its poll loop, and the browser sign-in that
//! takes the "morvantide" URLs handed to the running instance.
class ApplicationDelegate : public QObject
{
    Q_OBJECT

public:
    explicit ApplicationDelegate(SingleInstance *instance, QObject *parent = nullptr);
    ~ApplicationDelegate() override;

    //! Called once the event loop is about to run: starts polling and takes the URLs this
    //! process was launched with.
    void launched(const QList<QUrl> &urls);

    Session &session() { return *m_session; }
    FeedStore &store() { return *m_store; }
    OAuthFlow &browserSignIn() { return *m_browserSignIn; }

private:
    void handleOpen(const QList<QUrl> &urls);

    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<SystemClock> m_clock;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<KeychainSecretStore> m_secrets;
    std::unique_ptr<Cognito> m_cognito;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<API> m_api;
    std::unique_ptr<Notifier> m_notifier;
    std::unique_ptr<FeedStore> m_store;
    std::unique_ptr<DesktopBrowserOpener> m_browser;
    std::unique_ptr<OAuthFlow> m_browserSignIn;
};
