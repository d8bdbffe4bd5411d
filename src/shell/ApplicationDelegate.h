#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QUrl>
#include <memory>

class API;
class AutostartLoginItem;
class Cognito;
class DesktopBrowserOpener;
class FeedStore;
class FeedViewFactory;
class Hotkey;
class KeychainSecretStore;
class DBusNotifier;
class OAuthFlow;
class OverlayController;
class QNetworkAccessManager;
class QSettings;
class Session;
class SingleInstance;
class StatusController;
class SystemClock;
class UpdateController;
class WakeWatcher;

//! Owns the application's long-lived objects for the life of the process and connects them:
//! the session over the keychain, the feed store and its poll loop, the browser sign-in that
//! takes the "morvantide" URLs handed to the running instance, the login item, the updater, and
//! the tray icon with the feed under it, the floating panel, and the global hotkey that opens
//! the feed from any application. Clicks on story alerts open the story's page. After a sleep,
//! a clock change or the network's return the feed is polled at once.
class ApplicationDelegate : public QObject
{
    Q_OBJECT

public:
    //! systemBus: where the login manager tells of sleeps.
    explicit ApplicationDelegate(SingleInstance *instance,
                                 const QDBusConnection &systemBus = QDBusConnection::systemBus(),
                                 QObject *parent = nullptr);
    ~ApplicationDelegate() override;

    //! How long after a launch by the user the feed opens by itself.
    static constexpr int OpenDelayMs = 600;

    //! Called once the event loop is about to run: starts polling, takes the URLs this process
    //! was launched with, puts the icon into the tray, registers the hotkey, shows the floating
    //! panel again when it showed at the last quit and, unless the session started the
    //! application at login, opens the feed shortly after.
    void launched(const QList<QUrl> &urls, bool atLogin = false);

    Session &session() { return *m_session; }
    FeedStore &store() { return *m_store; }
    OAuthFlow &browserSignIn() { return *m_browserSignIn; }
    //! The tray icon and its popup, once launched.
    StatusController *status() const { return m_status.get(); }
    //! The global hotkey, once launched.
    const Hotkey *hotkey() const { return m_hotkey.get(); }
    OverlayController &overlay() { return *m_overlay; }
    //! The desktop alerts the store posts; their clicks come back through it.
    DBusNotifier &notifier() { return *m_notifier; }

private:
    void handleOpen(const QList<QUrl> &urls);
    void reopen();
    void runAction(const QString &name);
    void openStory(qint64 id);

    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<SystemClock> m_clock;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<KeychainSecretStore> m_secrets;
    std::unique_ptr<KeychainSecretStore> m_revocations;
    std::unique_ptr<Cognito> m_cognito;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<API> m_api;
    std::unique_ptr<DBusNotifier> m_notifier;
    std::unique_ptr<FeedStore> m_store;
    std::unique_ptr<WakeWatcher> m_wake;
    std::unique_ptr<DesktopBrowserOpener> m_browser;
    std::unique_ptr<OAuthFlow> m_browserSignIn;
    std::unique_ptr<AutostartLoginItem> m_loginItem;
    std::unique_ptr<UpdateController> m_updater;
    std::unique_ptr<FeedViewFactory> m_views;
    std::unique_ptr<OverlayController> m_overlay;
    std::unique_ptr<StatusController> m_status;
    std::unique_ptr<Hotkey> m_hotkey;
};
