// The application delegate as the application builds it, on a private session bus with a real
// keyring, pointed at a demo service through the development overrides of the README:
// - a "morvantide" URL delivered to the running instance (org.freedesktop.Application.Open)
//   reaches the delegate's pending browser sign-in;
// - the session of the overridden identity provider lives under its own keyring item, so the
//   session of the built-in provider is neither sent to the demo service nor changed.
// The browser is a stand-in that walks the demo's hosted pages (no real browser can run here);
// it is reached the way the application opens pages, through QDesktopServices.

#include "NotificationServerProbe.h"
#include "StandInBrowser.h"
#include "auth/AuthError.h"
#include "auth/KeychainSecretStore.h"
#include "auth/OAuthFlow.h"
#include "auth/Session.h"
#include "auth/TokenStore.h"
#include "feed/DBusNotifier.h"
#include "feed/FeedStore.h"
#include "service/Config.h"
#include "shell/ApplicationDelegate.h"
#include "shell/SingleInstance.h"
#include "shell/tray/StatusController.h"
#include "shell/tray/TrayPopup.h"
#include "views/FeedView.h"
#include "views/SignInView.h"
#include "views/controls/Field.h"
#include "views/controls/FormButton.h"
#include "views/story/StoryList.h"

#include "DemoService.h"
#include "IdentityProvider.h"

#include <QApplication>
#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QSettings>

#include "shell/panel/OverlayController.h"
#include "shell/panel/OverlayPanel.h"
#include "views/MenuHeader.h"
#include "views/controls/IconButton.h"
#include <QTest>
#include <QTimer>

namespace {

//! Where QDesktopServices sends web addresses in this test: the stand-in browser.
class BrowserHandler : public QObject
{
    Q_OBJECT

public:
    explicit BrowserHandler(StandInBrowser *browser) : m_browser(browser) {}

    //! The site's pages opened so far (the browser walks only the sign-in pages).
    QList<QUrl> pages;

public Q_SLOTS:
    void open(const QUrl &url)
    {
        if (url.path().contains(QStringLiteral("/insight/"))) {
            pages.append(url);
            return;
        }
        m_browser->open(url);
    }

private:
    StandInBrowser *m_browser;
};

struct Running
{
    bool done = false;
    QString error;
};

// The record of a user signed in with the built-in identity provider.
Tokens builtInSession()
{
    return {QStringLiteral("built-in-id-token"), QStringLiteral("built-in-refresh-token"),
            QDateTime(QDate(2030, 1, 1), QTime(9, 30), Qt::UTC), QStringLiteral("built-in-device"),
            QStringLiteral("ada@example.com")};
}

std::optional<Tokens> stored(const QString &key)
{
    KeychainSecretStore store(Config::keychainService(), key);
    return QCoro::waitFor(TokenStore::load(&store));
}

// Runs the event loop until signal comes from sender or ten seconds pass; whether it came. A
// running loop, not QTest::qWait: the keyring's answers come through GLib.
template <typename Sender, typename Signal>
bool waitForSignal(Sender *sender, Signal signal, bool already)
{
    if (already) {
        return true;
    }
    bool came = false;
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QObject::connect(sender, signal, &loop, [&] {
        came = true;
        loop.quit();
    });
    loop.exec();
    return came;
}

// Made right after a delegate, so that it ends first: a case ends once the keyring has answered
// the session's read and writes, as the application would go on to wait for them. (Requests to
// the service still under way are the delegate's own to end.)
struct KeyringSettled
{
    ApplicationDelegate &delegate;
    ~KeyringSettled()
    {
        QCoro::waitFor(delegate.session().waitLoaded());
        QCoro::waitFor(delegate.session().waitSaved());
        // Those who waited for the read hear of it through the event loop: one pass of it.
        QCoreApplication::processEvents();
    }
};

} // namespace

class ApplicationDelegateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void deliveredUrlSignsInUnderTheProvidersOwnItem();
    void feedOpensUnlessLaunchedAtLogin_data();
    void feedOpensUnlessLaunchedAtLogin();
    void signInFromThePopup();
    void floatingFeedAtLaunch_data();
    void floatingFeedAtLaunch();
    void alertClickOpensTheStory();
    void wakeFromSleepPollsAtOnce();

private:
    //! Hands a URL to the running instance as a second launch does, from another connection.
    void deliver(const QUrl &url);
    //! Opens the running application again, as a second launch without a URL does.
    void activate();

    DemoService m_demo;
    QNetworkAccessManager m_network;
    std::unique_ptr<StandInBrowser> m_browser;
    std::unique_ptr<BrowserHandler> m_handler;
    QString m_overriddenKey;
};

void ApplicationDelegateTest::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run through with-session-bus.sh");
    QVERIFY(m_demo.listen());
    const QString base = m_demo.baseUrl().toString();
    // Read by the configuration on first use, as at a start from the README's recipe.
    qputenv("MORVANTIDE_API_BASE", base.toUtf8());
    qputenv("MORVANTIDE_SITE_BASE", base.toUtf8());
    qputenv("MORVANTIDE_COGNITO_DOMAIN", (base + QStringLiteral("auth")).toUtf8());
    qputenv("MORVANTIDE_COGNITO_ENDPOINT", (base + QStringLiteral("idp/")).toUtf8());
    m_overriddenKey =
        QStringLiteral("session ") + base + QStringLiteral("idp/ ") + base + QStringLiteral("auth");

    m_browser = std::make_unique<StandInBrowser>(&m_network);
    m_browser->setDeliver([this](const QUrl &url) { deliver(url); });
    m_handler = std::make_unique<BrowserHandler>(m_browser.get());
    QDesktopServices::setUrlHandler(QStringLiteral("http"), m_handler.get(), "open");
}

void ApplicationDelegateTest::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDBusConnection::disconnectFromBus(QStringLiteral("launcher"));
}

void ApplicationDelegateTest::deliver(const QUrl &url)
{
    QDBusConnection launcher =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("launcher"));
    QDBusMessage open = QDBusMessage::createMethodCall(
        Config::appId(), SingleInstance::objectPath(Config::appId()),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
    open << QStringList{url.toString(QUrl::FullyEncoded)} << QVariantMap{};
    launcher.asyncCall(open);
}

void ApplicationDelegateTest::activate()
{
    QDBusConnection launcher =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("launcher"));
    QDBusMessage call = QDBusMessage::createMethodCall(
        Config::appId(), SingleInstance::objectPath(Config::appId()),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    call << QVariantMap{};
    launcher.asyncCall(call);
}

void ApplicationDelegateTest::feedOpensUnlessLaunchedAtLogin_data()
{
    QTest::addColumn<bool>("atLogin");
    QTest::newRow("launched by the user") << false;
    QTest::newRow("launched at login") << true;
}

void ApplicationDelegateTest::feedOpensUnlessLaunchedAtLogin()
{
    QFETCH(bool, atLogin);

    // This display has no system tray: the feed opens in the floating panel.
    SingleInstance instance(Config::appId(), QDBusConnection::sessionBus());
    QCOMPARE(instance.start({}), SingleInstance::Role::Primary);
    ApplicationDelegate delegate(&instance);
    const KeyringSettled settled{delegate};
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    delegate.launched({}, atLogin);
    // The icon does not wait for the feed view: the popup is built a moment later.
    const auto popups = [] {
        const QWidgetList widgets = QApplication::allWidgets();
        return std::count_if(widgets.begin(), widgets.end(),
                             [](QWidget *widget) { return qobject_cast<TrayPopup *>(widget); });
    };
    QCOMPARE(popups(), 0);
    OverlayController &overlay = delegate.overlay();
    QVERIFY(delegate.status());
    QVERIFY(!delegate.status()->iconVisible());
    QVERIFY(!overlay.isVisible());

    if (!atLogin) {
        // A moment after a launch by the user, the feed opens by itself.
        QTRY_VERIFY(overlay.isVisible());
        QVERIFY(sinceLaunch.elapsed() >= 600);
        QVERIFY(overlay.panel() && overlay.panel()->isVisible());
    } else {
        QTest::qWait(900);
        QVERIFY(!overlay.isVisible());
    }
    // Built ahead, so that the first opening does not build it.
    QTRY_COMPARE(popups(), 1);
    QVERIFY(!delegate.status()->isPopupShown());

    // Opening the application again brings the feed back.
    overlay.hide();
    activate();
    QTRY_VERIFY(overlay.isVisible());
    overlay.hide();
}

void ApplicationDelegateTest::signInFromThePopup()
{
    // "My stocks" was chosen at the last run, signed out: the window shows the sign-in form,
    // and signing in there loads the followed companies' stories into the same window.
    {
        QSettings settings(Config::appId(), QStringLiteral("morvantide"));
        settings.setValue(QStringLiteral("tab"), QStringLiteral("following"));
        settings.setValue(QStringLiteral("welcomed"), true);
    }
    SingleInstance instance(Config::appId(), QDBusConnection::sessionBus());
    QCOMPARE(instance.start({}), SingleInstance::Role::Primary);
    ApplicationDelegate delegate(&instance);
    const KeyringSettled settled{delegate};
    delegate.launched({}, true);
    TrayPopup &window = *delegate.status()->popup();
    QCOMPARE(window.size(), QSize(420, 600));
    QCOMPARE(window.view()->mode(), Mode::menu);
    window.showAt({});
    QVERIFY2(waitForSignal(&delegate.session(), &Session::loaded, delegate.session().isLoaded()),
             "the stored tokens were not read");
    QTRY_COMPARE(window.view()->content(), std::optional(FeedView::Content::signIn));

    SignInView *form = window.view()->signInView();
    QVERIFY(form);
    QTest::keyClicks(form->emailField(), DemoService::demoEmail());
    QTest::keyClicks(form->passwordField(), IdentityProvider::demoPassword());
    QTest::keyClick(form->passwordField(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(delegate.session().isSignedIn(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(window.view()->content(), std::optional(FeedView::Content::list),
                              10000);
    QVERIFY(window.view()->storyList());
    QVERIFY(!delegate.store().items().isEmpty());

    delegate.session().signOut();
    delegate.store().signedInChanged();
    QTRY_COMPARE(window.view()->content(), std::optional(FeedView::Content::signIn));
}

void ApplicationDelegateTest::floatingFeedAtLaunch_data()
{
    QTest::addColumn<bool>("shownAtQuit");
    QTest::newRow("shown at the last quit") << true;
    QTest::newRow("hidden at the last quit") << false;
}

void ApplicationDelegateTest::floatingFeedAtLaunch()
{
    QFETCH(bool, shownAtQuit);
    {
        QSettings settings(Config::appId(), QStringLiteral("morvantide"));
        settings.setValue(QStringLiteral("overlayVisible"), shownAtQuit);
        settings.setValue(QStringLiteral("welcomed"), true);
    }
    SingleInstance instance(Config::appId(), QDBusConnection::sessionBus());
    QCOMPARE(instance.start({}), SingleInstance::Role::Primary);
    ApplicationDelegate delegate(&instance);
    const KeyringSettled settled{delegate};
    OverlayController &overlay = delegate.overlay();
    QVERIFY(!overlay.isVisible());
    delegate.launched({}, true);
    QCOMPARE(overlay.isVisible(), shownAtQuit);
    QCOMPARE(overlay.panel() && overlay.panel()->isVisible(), shownAtQuit);

    // The popup's pin button floats the feed and takes it down again.
    TrayPopup &window = *delegate.status()->popup();
    window.showAt({});
    IconButton *pin = window.view()->menuHeader()->pinButton();
    QTest::mouseClick(pin, Qt::LeftButton);
    QCOMPARE(overlay.isVisible(), !shownAtQuit);
    QTest::mouseClick(pin, Qt::LeftButton);
    QCOMPARE(overlay.isVisible(), shownAtQuit);
    QVERIFY(overlay.panel());
    QCOMPARE(overlay.panel()->isVisible(), shownAtQuit);
    QCOMPARE(overlay.feedView()->mode(), Mode::overlay);
    overlay.hide();
}

void ApplicationDelegateTest::alertClickOpensTheStory()
{
    // The alerts go to the notification server of this bus, and its clicks come back from it.
    QVERIFY(NotificationServerProbe::serverExpected());
    SingleInstance instance(Config::appId(), QDBusConnection::sessionBus());
    QCOMPARE(instance.start({}), SingleInstance::Role::Primary);
    ApplicationDelegate delegate(&instance);
    const KeyringSettled settled{delegate};
    delegate.launched({}, true);
    m_handler->pages.clear();

    NotificationServerProbe probe;
    probe.closeAll();

    // The summary of the stories beyond the first three carries no story: its click opens nothing.
    delegate.notifier().post(Alert{
        QStringLiteral("more-41"), QStringLiteral("+2 more from NVDA"),
        QStringLiteral("Open Morvantide in the system tray to read them."), std::nullopt, false});
    QTRY_COMPARE(probe.displayed(), 1);
    probe.invokeAction(0);
    probe.closeAll();

    // A story's alert opens the story's page on the site.
    delegate.notifier().post(Alert{QStringLiteral("story-42"), QStringLiteral("NVDA"),
                                   QStringLiteral("A story"), 42, true});
    QTRY_COMPARE(probe.displayed(), 1);
    probe.invokeAction(0);
    QTRY_COMPARE(m_handler->pages.size(), 1);
    QCOMPARE(m_handler->pages.first(),
             m_demo.baseUrl().resolved(QUrl(QStringLiteral("insight/42"))));
}

void ApplicationDelegateTest::deliveredUrlSignsInUnderTheProvidersOwnItem()
{
    // A machine with a saved session of the built-in provider.
    const Tokens builtIn = builtInSession();
    {
        KeychainSecretStore store(Config::keychainService(), QStringLiteral("session"));
        QCoro::waitFor(TokenStore::save(&store, builtIn));
    }
    QCOMPARE(stored(QStringLiteral("session")), std::optional<Tokens>(builtIn));

    SingleInstance instance(Config::appId(), QDBusConnection::sessionBus());
    QCOMPARE(instance.start({}), SingleInstance::Role::Primary);
    ApplicationDelegate delegate(&instance);
    const KeyringSettled settled{delegate};
    delegate.launched({});
    QCoro::waitFor(delegate.session().waitLoaded());
    QVERIFY(!delegate.session().isSignedIn());

    // As the sign-in view does: the flow's tokens go to the session.
    auto running = std::make_shared<Running>();
    auto signIn = [](ApplicationDelegate *delegate,
                     std::shared_ptr<Running> running) -> QCoro::Task<> {
        try {
            delegate->session().set(
                co_await delegate->browserSignIn().signIn(QStringLiteral("Google")));
        } catch (const AuthError &error) {
            running->error = error.message();
        }
        running->done = true;
    };
    QCoro::connect(signIn(&delegate, running), this, [] {});
    QVERIFY(delegate.browserSignIn().isPending());
    QTRY_VERIFY_WITH_TIMEOUT(running->done, 20000);
    QCOMPARE(m_browser->failure(), QString());
    QCOMPARE(running->error, QString());
    QVERIFY(delegate.session().isSignedIn());
    const Tokens signedIn = *delegate.session().tokens();
    QCOMPARE(m_demo.accountForToken(signedIn.idToken)->email, DemoService::demoEmail());

    // Saved under the demo provider's own item; the built-in session is as it was.
    QCoro::waitFor(delegate.session().waitSaved());
    QCOMPARE(stored(m_overriddenKey), std::optional<Tokens>(signedIn));
    QCOMPARE(stored(QStringLiteral("session")), std::optional<Tokens>(builtIn));

    // Signing out of the demo erases only the demo's item.
    delegate.session().signOut();
    QCoro::waitFor(delegate.session().waitSaved());
    QCOMPARE(stored(m_overriddenKey), std::optional<Tokens>());
    QCOMPARE(stored(QStringLiteral("session")), std::optional<Tokens>(builtIn));

    // Nothing of the built-in session ever reached the demo service.
    for (const DemoRequest &request : m_demo.requests()) {
        QVERIFY2(!request.header("Authorization").contains(builtIn.idToken.toUtf8()),
                 qPrintable(request.path));
        QVERIFY2(!request.body.contains(builtIn.refreshToken.toUtf8()), qPrintable(request.path));
    }
}

void ApplicationDelegateTest::wakeFromSleepPollsAtOnce()
{
    // The login manager cannot run here: this test owns its name on the private system bus
    // (with-session-bus.sh, WITH_SYSTEM_BUS) and tells of the wake itself, as it would.
    QDBusConnection loginManager =
        QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("login"));
    QVERIFY2(loginManager.isConnected(), "needs WITH_SYSTEM_BUS=1");
    QVERIFY(loginManager.registerService(QStringLiteral("org.freedesktop.login1")));
    {
        QSettings settings(Config::appId(), QStringLiteral("morvantide"));
        settings.setValue(QStringLiteral("tab"), QStringLiteral("everything"));
    }

    SingleInstance instance(Config::appId(), QDBusConnection::sessionBus());
    QCOMPARE(instance.start({}), SingleInstance::Role::Primary);
    ApplicationDelegate delegate(&instance);
    const KeyringSettled settled{delegate};
    const auto feedRequests = [this] {
        const QList<DemoRequest> requests = m_demo.requests();
        return std::count_if(requests.begin(), requests.end(), [](const DemoRequest &request) {
            return request.path.startsWith(QStringLiteral("api/feed/"));
        });
    };
    const auto before = feedRequests();
    delegate.launched({}, true);
    QTRY_VERIFY_WITH_TIMEOUT(!delegate.store().items().isEmpty(), 10000);
    const auto first = feedRequests();
    QVERIFY(first > before);

    // The loop then waits 15 seconds; a wake cuts that short: the next pass comes well within
    // them. The first pass may still be loading its quotes when the list shows, and a wake
    // during a pass that succeeds asks for no other: the wake is told again each second until
    // one lands while the loop waits.
    QDBusMessage woke = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                   QStringLiteral("org.freedesktop.login1.Manager"),
                                                   QStringLiteral("PrepareForSleep"));
    woke << false;
    for (int told = 0; told < 8 && feedRequests() == first; ++told) {
        QVERIFY(loginManager.send(woke));
        (void)QTest::qWaitFor([&] { return feedRequests() > first; }, 1000);
    }
    QVERIFY(feedRequests() > first);

    loginManager.unregisterService(QStringLiteral("org.freedesktop.login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("login"));
}

QTEST_MAIN(ApplicationDelegateTest)
#include "tst_application_delegate.moc"
