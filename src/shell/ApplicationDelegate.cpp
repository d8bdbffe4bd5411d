#include "ApplicationDelegate.h"

#include "auth/Cognito.h"
#include "auth/KeychainSecretStore.h"
#include "auth/OAuthFlow.h"
#include "auth/Session.h"
#include "diagnostics/PaintTiming.h"
#include "diagnostics/SnapDebug.h"
#include "diagnostics/Snapshot.h"
#include "diagnostics/WindowDebug.h"
#include "feed/DBusNotifier.h"
#include "feed/FeedStore.h"
#include "feed/Prefs.h"
#include "service/API.h"
#include "service/Bundle.h"
#include "service/Clock.h"
#include "service/Config.h"
#include "service/Network.h"
#include "shell/AutostartLoginItem.h"
#include "shell/DesktopBrowserOpener.h"
#include "shell/SingleInstance.h"
#include "shell/WakeWatcher.h"
#include "shell/hotkey/SystemHotkey.h"
#include "shell/panel/OverlayController.h"
#include "shell/tray/StatusController.h"
#include "shell/update/UpdateController.h"
#include "views/FeedViewFactory.h"
#include "views/SitePages.h"
#include "views/story/Row.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QtMath>

ApplicationDelegate::ApplicationDelegate(SingleInstance *instance, const QDBusConnection &systemBus,
                                         QObject *parent)
    : QObject(parent), m_network(Network::make()), m_clock(std::make_unique<SystemClock>()),
      m_settings(std::make_unique<QSettings>(Config::appId(), QStringLiteral("morvantide"))),
      // A session from an overridden identity provider is kept under its own key.
      m_secrets(KeychainSecretStore::forSession()),
      m_revocations(KeychainSecretStore::forRevocation()),
      m_cognito(std::make_unique<Cognito>(m_network.get(), m_clock.get())),
      // The settings remember a sign-out whose erase of the stored tokens has not gone through.
      m_session(std::make_unique<Session>(m_secrets.get(), m_cognito.get(), m_clock.get(),
                                          m_settings.get())),
      m_api(std::make_unique<API>(m_network.get(), m_session.get(), Config::apiBase())),
      // The alerts name the icon and point at its image beside the executable too, installed
      // or in the build tree.
      m_notifier(std::make_unique<DBusNotifier>(
          QDBusConnection::sessionBus(), QStringLiteral("Morvantide"), Config::appId(),
          Bundle::iconFile(QCoreApplication::applicationDirPath(), 128).value_or(QString()))),
      m_store(std::make_unique<FeedStore>(m_session.get(), m_api.get(), m_clock.get(),
                                          m_notifier.get(), m_settings.get())),
      m_wake(std::make_unique<WakeWatcher>(systemBus, m_clock.get())),
      m_browser(std::make_unique<DesktopBrowserOpener>()),
      m_browserSignIn(std::make_unique<OAuthFlow>(m_network.get(), m_browser.get(), m_clock.get())),
      m_loginItem(std::make_unique<AutostartLoginItem>(
          Config::appId(), QStringLiteral("Morvantide"), QCoreApplication::applicationFilePath())),
      m_updater(std::make_unique<UpdateController>(
          UpdateChecker(m_network.get(), Config::updateFeedUrl(), Config::version()),
          m_browser.get()))
{
    // A sign-out's revocation that an earlier run could not send goes now.
    m_session->setRevocationStore(m_revocations.get());
    // Logos are kept at the size the rows draw them on the sharpest screen.
    m_store->setLogoSide(qCeil(Row::LogoSize * qGuiApp->devicePixelRatio()));
    FeedViewDeps deps;
    deps.clock = m_clock.get();
    deps.settings = m_settings.get();
    deps.opener = m_browser.get();
    deps.cognito = m_cognito.get();
    deps.browserSignIn = m_browserSignIn.get();
    deps.loginItem = m_loginItem.get();
    deps.updateCheck = m_updater.get();
    m_views = std::make_unique<FeedViewFactory>(m_store.get(), deps);
    m_overlay = std::make_unique<OverlayController>(m_views.get(), m_clock.get(), m_settings.get());

    connect(instance, &SingleInstance::openRequested, this, &ApplicationDelegate::handleOpen);
    // Opening the application again shows the feed.
    connect(instance, &SingleInstance::activated, this, &ApplicationDelegate::reopen);
    connect(instance, &SingleInstance::actionRequested, this, &ApplicationDelegate::runAction);
    connect(m_store.get(), &FeedStore::storyClicked, this, &ApplicationDelegate::openStory);
    // What the feed shows may be old after a sleep or an outage: the poll loop goes now.
    connect(m_wake.get(), &WakeWatcher::woke, m_store.get(), &FeedStore::pollNow);
}

ApplicationDelegate::~ApplicationDelegate()
{
    // The requests still under way end now, as failed transfers, while everything that awaits
    // them is still here to hear it. Left alone, a reply would be deleted along with the network
    // manager (the last member to go) without ever finishing, and whatever awaited it would stay
    // suspended, and allocated, for good.
    // Held weakly: an abort's waiter may delete other replies.
    QList<QPointer<QNetworkReply>> replies;
    for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>()) {
        replies.append(reply);
    }
    for (const QPointer<QNetworkReply> &reply : std::as_const(replies)) {
        if (reply) {
            reply->abort();
        }
    }
}

void ApplicationDelegate::launched(const QList<QUrl> &urls, bool atLogin)
{
    m_store->start();
    handleOpen(urls);
    // Run from its installed layout, the application makes sure a notification server answers
    // (there is no permission to ask for); the answer only readies the alerts.
    if (Bundle::identifier()) {
        m_notifier->checkServer();
    }
    m_status = std::make_unique<StatusController>(m_store.get(), m_overlay.get(), m_views.get());
    // Refused without a word when another program holds the combination or there is no X11;
    // the icon and the panel still open the feed.
    m_hotkey = makeSystemHotkey(*m_clock);
    m_hotkey->registerAction([status = QPointer<StatusController>(m_status.get())] {
        if (status) {
            status->toggle();
        }
    });
    // The floating feed comes back when it showed at the last quit.
    if (Prefs::overlayVisible(*m_settings)) {
        m_overlay->show();
    }
    // Development aids; each does nothing unless its environment variable is set.
    Snapshot::runIfAsked(m_views.get(), m_overlay.get(), m_clock.get());
    if (PaintTiming *timing = PaintTiming::makeIfAsked(QStringLiteral("TrayPopup"), this)) {
        connect(m_status.get(), &StatusController::popupOpening, timing, &PaintTiming::start);
    }
    WindowDebug::runIfAsked(m_clock.get());
    SnapDebug::runIfAsked(m_clock.get());
    if (!atLogin) {
        QTimer::singleShot(OpenDelayMs, m_status.get(), &StatusController::show);
    }
}

void ApplicationDelegate::reopen()
{
    if (m_status) {
        m_status->show();
    }
}

void ApplicationDelegate::runAction(const QString &name)
{
    // "toggle": what "morvantide --toggle" asks, bound to a key in the desktop's settings.
    if (name == QLatin1String("toggle") && m_status) {
        m_status->toggle();
    }
}

void ApplicationDelegate::openStory(qint64 id)
{
    // The summary alert carries no story and never arrives here.
    openSite(m_browser.get(), {QStringLiteral("insight"), QString::number(id)});
}

void ApplicationDelegate::handleOpen(const QList<QUrl> &urls)
{
    // Only a pending browser sign-in takes a callback; any other URL is ignored.
    for (const QUrl &url : urls) {
        m_browserSignIn->handleCallback(url);
    }
}
