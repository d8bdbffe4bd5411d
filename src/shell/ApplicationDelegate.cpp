#include "ApplicationDelegate.h"

#include "auth/Cognito.h"
#include "auth/KeychainSecretStore.h"
#include "auth/OAuthFlow.h"
#include "auth/Session.h"
#include "feed/DBusNotifier.h"
#include "feed/FeedStore.h"
#include "service/API.h"
#include "service/Clock.h"
#include "service/Config.h"
#include "shell/DesktopBrowserOpener.h"
#include "shell/SingleInstance.h"

#include <QDBusConnection>
#include <QNetworkAccessManager>
#include <QSettings>

ApplicationDelegate::ApplicationDelegate(SingleInstance *instance, QObject *parent)
    : QObject(parent), m_network(std::make_unique<QNetworkAccessManager>()),
      m_clock(std::make_unique<SystemClock>()),
      m_settings(std::make_unique<QSettings>(Config::appId(), QStringLiteral("morvantide"))),
      // A session from an overridden identity provider is kept under its own key.
      m_secrets(
          std::make_unique<KeychainSecretStore>(Config::keychainService(), Config::sessionKey())),
      m_cognito(std::make_unique<Cognito>(m_network.get(), m_clock.get())),
      m_session(std::make_unique<Session>(m_secrets.get(), m_cognito.get(), m_clock.get())),
      m_api(std::make_unique<API>(m_network.get(), m_session.get(), Config::apiBase())),
      m_notifier(std::make_unique<DBusNotifier>(QDBusConnection::sessionBus(),
                                                QStringLiteral("Morvantide"), Config::appId())),
      m_store(std::make_unique<FeedStore>(m_session.get(), m_api.get(), m_clock.get(),
                                          m_notifier.get(), m_settings.get())),
      m_browser(std::make_unique<DesktopBrowserOpener>()),
      m_browserSignIn(std::make_unique<OAuthFlow>(m_network.get(), m_browser.get(), m_clock.get()))
{
    connect(instance, &SingleInstance::openRequested, this, &ApplicationDelegate::handleOpen);
}

ApplicationDelegate::~ApplicationDelegate() = default;

void ApplicationDelegate::launched(const QList<QUrl> &urls)
{
    m_store->start();
    handleOpen(urls);
}

void ApplicationDelegate::handleOpen(const QList<QUrl> &urls)
{
    // Only a pending browser sign-in takes a callback; any other URL is ignored.
    for (const QUrl &url : urls) {
        m_browserSignIn->handleCallback(url);
    }
}
