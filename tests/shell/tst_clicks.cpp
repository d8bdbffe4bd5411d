// Every control answers a click where it is drawn, as a person clicks it: the application wired
// as it runs, on a private X display (with openbox and a tray, or with neither), the place of
// each control read from the accessibility bus (tests/support/atspi-probe.py, the way a screen
// reader finds it; never from the widget itself), the click sent through the X server with
// xdotool, and the effect checked where a user sees it (a window gone from the screen, the
// settings file, a menu on screen, the page handed to the browser). A window placed over a
// control (a drag area raised above the header's buttons) eats such a click, whereas an event
// sent to the widget itself always arrives.

#include "ViewTesting.h"

#include "auth/Session.h"
#include "feed/FeedStore.h"
#include "feed/Prefs.h"
#include "service/Config.h"
#include "shell/ApplicationDelegate.h"
#include "shell/SingleInstance.h"
#include "shell/panel/OverlayController.h"
#include "shell/panel/OverlayPanel.h"
#include "shell/tray/StatusController.h"
#include "shell/tray/TrayPopup.h"
#include "views/FeedView.h"
#include "views/SharedChoices.h"
#include "views/look/AccessibleRoles.h"

#include "AtspiProbe.h"
#include "DemoService.h"
#include "IdentityProvider.h"
#include "PointAtDemo.h"
#include "Spin.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using atspi::childrenOf;
using atspi::extentsOf;
using atspi::flatten;
using atspi::has;

QString nameOf(const QJsonObject &node)
{
    return node.value(u"name"_s).toString();
}

QString roleOf(const QJsonObject &node)
{
    return node.value(u"role"_s).toString();
}

//! The first story row on screen under window's node; empty when none shows.
QJsonObject firstShownRow(const QJsonObject &window)
{
    for (const QJsonObject &each : flatten(window)) {
        if (roleOf(each) == u"list item"_s && has(each, u"showing"_s)) {
            return each;
        }
    }
    return {};
}

//! The first ticker tag of a story row that shows and has a place; empty when none has.
QJsonObject shownTagOf(const QJsonObject &row)
{
    for (const QJsonObject &tag : childrenOf(row)) {
        if (roleOf(tag) == u"push button"_s && has(tag, u"showing"_s) &&
            !extentsOf(tag).isEmpty()) {
            return tag;
        }
    }
    return {};
}

bool xdotool(const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess tool;
    tool.start(u"xdotool"_s, arguments);
    // The application answers the probe and the X server meanwhile.
    spinUntil([&] { return tool.state() == QProcess::NotRunning; }, 10000);
    if (output) {
        *output = tool.readAllStandardOutput();
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool clickAt(const QPoint &point)
{
    return xdotool({u"mousemove"_s, QString::number(point.x()), QString::number(point.y()),
                    u"sleep"_s, u"0.1"_s, u"click"_s, u"1"_s});
}

bool dragFrom(const QPoint &from, const QPoint &by)
{
    QStringList steps{u"mousemove"_s,
                      QString::number(from.x()),
                      QString::number(from.y()),
                      u"sleep"_s,
                      u"0.1"_s,
                      u"mousedown"_s,
                      u"1"_s};
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + by * step / 4;
        steps += {u"sleep"_s, u"0.1"_s, u"mousemove"_s, QString::number(at.x()),
                  QString::number(at.y())};
    }
    steps += {u"sleep"_s, u"0.1"_s, u"mouseup"_s, u"1"_s};
    return xdotool(steps);
}

//! The X windows of title shown on screen.
QStringList shownWindows(const QString &title)
{
    QByteArray found;
    if (!xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^"_s + title + u"$"_s}, &found)) {
        return {};
    }
    return QString::fromLatin1(found).split(u'\n', Qt::SkipEmptyParts);
}

//! The X window of title shown on screen; empty when there is none.
QString shownWindow(const QString &title)
{
    return shownWindows(title).value(0);
}

//! Where the X server has the window, in root coordinates.
QRect frameOnScreen(const QString &window)
{
    QByteArray shell;
    if (window.isEmpty() || !xdotool({u"getwindowgeometry"_s, u"--shell"_s, window}, &shell)) {
        return {};
    }
    QMap<QString, int> values;
    for (const QByteArray &line : shell.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0) {
            values.insert(QString::fromLatin1(line.left(equals)), line.mid(equals + 1).toInt());
        }
    }
    return QRect(values.value(u"X"_s), values.value(u"Y"_s), values.value(u"WIDTH"_s),
                 values.value(u"HEIGHT"_s));
}

const QString panelTitle = u"Morvantide floating feed"_s;

//! A window of another X client (its own connection), as another program's dialog would be,
//! that notes the clicks it gets.
class OtherWindow
{
public:
    explicit OtherWindow(const QRect &frame) : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const std::uint32_t values[] = {
            screen->white_pixel, 1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
        // Override-redirect: put where asked, with or without a window manager.
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root,
                          int16_t(frame.x()), int16_t(frame.y()), uint16_t(frame.width()),
                          uint16_t(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    ~OtherWindow() { xcb_disconnect(m_connection); }
    OtherWindow(const OtherWindow &) = delete;
    OtherWindow &operator=(const OtherWindow &) = delete;

    //! Presses and releases received so far.
    int clicks()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const int type = event->response_type & ~0x80;
            m_pressed += type == XCB_BUTTON_PRESS ? 1 : 0;
            m_clicks += type == XCB_BUTTON_RELEASE && m_pressed > m_clicks ? 1 : 0;
            std::free(event);
        }
        return m_clicks;
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_window = 0;
    int m_pressed = 0;
    int m_clicks = 0;
};

//! How the click shows.
enum class Effect {
    folds,         //!< the panel folds or unfolds, and the settings remember it
    hides,         //!< the panel leaves the screen
    feedMenu,      //!< the feed menu shows; its entry chooses the feed
    moreMenu,      //!< the settings menu shows; its opacity entry writes the choice
    opensStory,    //!< the story's page goes to the browser
    opensCompany,  //!< the company's page goes to the browser
    welcomed,      //!< the welcome note goes, and stays gone
    loginItem,     //!< the login item is written
    dragMoves,     //!< a drag moves the panel; a click leaves it where it is
    gripResizes,   //!< a drag on the bottom-right corner resizes the panel
    choosesFeed,   //!< the chip's feed is chosen
    pinsPanel,     //!< the floating feed shows
    signsIn,       //!< typed into the form's fields, "Sign in" signs in
    closesOutside, //!< a click outside closes the popup and reaches the window it was aimed at
    closesOnIcon,  //!< a click on the tray icon closes the popup, which stays closed
    closesOnPanel, //!< a click on the floating feed's fold button closes the popup and folds it
};

} // namespace

Q_DECLARE_METATYPE(Effect)

class ClicksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void panel_data();
    void panel();
    void popup_data();
    void popup();
    void opacityOnScreen_data();
    void opacityOnScreen();
    void cleanup();
    void cleanupTestCase();

private:
    bool trayShown() const { return m_delegate->status()->iconVisible(); }
    //! The node of the application's window named title; empty when it is not on the bus.
    QJsonObject windowNode(const QString &title);
    //! The first node in window whose name is name (and role role, unless empty) that shows.
    QJsonObject find(const QString &window, const QString &name, const QString &role = {});
    //! Waits for a node as find() does.
    QJsonObject waitFor(const QString &window, const QString &name, const QString &role = {});
    //! A menu shown by the application (a window of its own on the bus), and its entry.
    QRect shownMenuEntry(const QString &entry);
    bool clickEntry(const QString &entry);
    void showPanel(bool folded, qreal opacity, bool welcomed);
    bool openPopup();
    //! The popup's window, when it shows on screen (the icon docked in the tray has its title
    //! too); empty otherwise.
    QString popupOnScreen() const;
    QList<QUrl> opened() const;
    void dumpTree(const QString &why);
    //! Clicks into the e-mail field at email of window, types, clicks into the password field,
    //! types, clicks "Sign in": the session signs in. Signed out again after.
    void signIn(const QString &window, const QPoint &email);
    void checkSharedEffect(Effect effect, const QPoint &at, const QString &title,
                           QSettings &settings);

    DemoService m_demo;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<ApplicationDelegate> m_delegate;
    AtspiProbe m_probe;
    QTemporaryDir m_browserDir;
    QString m_openedFile;
    QProcess m_compositor;
};

void ClicksTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    ViewTesting::useAppFonts();
    QVERIFY(m_demo.listen());
    pointAtDemo(m_demo.baseUrl());
    // The desktop's way to a browser, with the browser a script that writes down what it got.
    QVERIFY(m_browserDir.isValid());
    m_openedFile = m_browserDir.filePath(u"opened"_s);
    const QString browser = m_browserDir.filePath(u"browser"_s);
    {
        QFile script(browser);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$1\" >> '" + m_openedFile.toUtf8() + "'\n");
    }
    QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("BROWSER", browser.toUtf8());
    if (qEnvironmentVariableIsSet("MORVANTIDE_TEST_COMPOSITOR")) {
        // A compositing manager, there before the panel first shows.
        m_compositor.start(u"xcompmgr"_s, {});
        QVERIFY(m_compositor.waitForStarted());
        QVERIFY(QTest::qWaitFor(
            [] {
                return QProcess::execute(u"sh"_s, {u"-c"_s, u"xprop -root | grep -q ."_s}) == 0;
            },
            5000));
        QTest::qWait(500);
    }
    m_instance = std::make_unique<SingleInstance>(Config::appId(), QDBusConnection::sessionBus());
    QCOMPARE(m_instance->start({}), SingleInstance::Role::Primary);
    m_delegate = std::make_unique<ApplicationDelegate>(m_instance.get());
    m_delegate->launched({}, true);
    QTRY_VERIFY_WITH_TIMEOUT(!m_delegate->store().items().isEmpty(), 20000);
    if (qEnvironmentVariable("WITH_TRAY").isEmpty()) {
        QTest::qWait(2500);
        QVERIFY(!trayShown());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(trayShown(), 20000);
    }
    QVERIFY(QAccessible::isActive());
    QVERIFY(m_probe.start(QCoreApplication::applicationPid()));
}

void ClicksTest::cleanup()
{
    xdotool({u"mousemove"_s, u"5"_s, u"450"_s});
    if (m_delegate->status()->isPopupShown()) {
        m_delegate->status()->popup()->dismiss();
    }
    // Menus left open by a failed row.
    while (QWidget *menu = QApplication::activePopupWidget()) {
        menu->close();
    }
    m_delegate->overlay().hide();
    m_delegate->store().setTab(FeedTab::everything);
    QTRY_VERIFY(shownWindow(panelTitle).isEmpty());
}

void ClicksTest::cleanupTestCase()
{
    m_delegate.reset();
    if (m_compositor.state() != QProcess::NotRunning) {
        m_compositor.terminate();
        m_compositor.waitForFinished(3000);
    }
}

QJsonObject ClicksTest::windowNode(const QString &title)
{
    const QJsonObject tree = m_probe.tree();
    for (const QJsonObject &child : childrenOf(tree)) {
        if (nameOf(child) == title && roleOf(child) == u"frame"_s) {
            return child;
        }
    }
    return {};
}

QJsonObject ClicksTest::find(const QString &window, const QString &name, const QString &role)
{
    for (const QJsonObject &node : flatten(windowNode(window))) {
        if (nameOf(node) == name && (role.isEmpty() || roleOf(node) == role) &&
            has(node, u"showing"_s) && !extentsOf(node).isEmpty()) {
            return node;
        }
    }
    return {};
}

QJsonObject ClicksTest::waitFor(const QString &window, const QString &name, const QString &role)
{
    QJsonObject node;
    spinUntil(
        [&] {
            node = find(window, name, role);
            return !node.isEmpty();
        },
        5000);
    return node;
}

//! Where the menu entry named entry shows, in the menus the tree holds; empty when none shows.
//! The toolkit gives a submenu's entries no place of their own on the bus, only the submenu's:
//! its entries are then its rows, of equal height, in their order.
QRect menuEntryPlace(const QJsonObject &tree, const QString &entry)
{
    for (const QJsonObject &menu : flatten(tree)) {
        if (roleOf(menu) != u"popup menu"_s || !has(menu, u"showing"_s) ||
            extentsOf(menu).isEmpty()) {
            continue;
        }
        const QList<QJsonObject> entries = childrenOf(menu);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (nameOf(entries[i]) != entry || !has(entries[i], u"showing"_s)) {
                continue;
            }
            if (!extentsOf(entries[i]).isEmpty()) {
                return extentsOf(entries[i]);
            }
            const QRect box = extentsOf(menu);
            const int row = box.height() / int(entries.size());
            return QRect(box.left(), box.top() + int(i) * row, box.width(), row);
        }
    }
    return {};
}

QRect ClicksTest::shownMenuEntry(const QString &entry)
{
    QRect found;
    spinUntil(
        [&] {
            found = menuEntryPlace(m_probe.tree(), entry);
            return !found.isEmpty();
        },
        5000);
    return found;
}

bool ClicksTest::clickEntry(const QString &entry)
{
    const QRect place = shownMenuEntry(entry);
    if (place.isEmpty()) {
        dumpTree(u"no menu entry "_s + entry);
        return false;
    }
    return clickAt(place.center());
}

void ClicksTest::dumpTree(const QString &why)
{
    static int dumps = 0;
    const QString path = qEnvironmentVariable("MORVANTIDE_TEST_BINARY_DIR") +
                         u"/renders/clicks-tree-%1.json"_s.arg(++dumps);
    QDir().mkpath(QFileInfo(path).path());
    QFile dump(path);
    if (dump.open(QIODevice::WriteOnly)) {
        dump.write(QJsonDocument(m_probe.tree()).toJson());
    }
    qWarning().noquote() << why << "- the tree is in" << path;
}

void ClicksTest::signIn(const QString &window, const QPoint &email)
{
    QVERIFY(!m_delegate->session().isSignedIn());
    QVERIFY(clickAt(email));
    QVERIFY(xdotool({u"type"_s, u"--delay"_s, u"20"_s, DemoService::demoEmail()}));
    const QJsonObject password = waitFor(window, u"Password"_s);
    QVERIFY(!password.isEmpty());
    QVERIFY(clickAt(extentsOf(password).center()));
    QVERIFY(xdotool({u"type"_s, u"--delay"_s, u"20"_s, IdentityProvider::demoPassword()}));
    const QJsonObject button = waitFor(window, u"Sign in"_s, u"push button"_s);
    QVERIFY(!button.isEmpty());
    QVERIFY(clickAt(extentsOf(button).center()));
    QVERIFY(spinUntil([&] { return m_delegate->session().isSignedIn(); }, 20000));
    // For the rows after this one.
    m_delegate->session().signOut();
    QVERIFY(spinUntil([&] { return !m_delegate->session().isSignedIn(); }));
}

void ClicksTest::showPanel(bool folded, qreal opacity, bool welcomed)
{
    QSettings settings(Config::appId(), u"morvantide"_s);
    Prefs::setWelcomed(settings, welcomed);
    Prefs::setOverlayOpacity(settings, opacity);
    // The panel's view reads both again on this.
    Q_EMIT SharedChoices::instance()->overlayOpacityChanged(opacity);
    OverlayController &overlay = m_delegate->overlay();
    overlay.show();
    if (overlay.isFolded() != folded) {
        overlay.toggleFold();
    }
    QTRY_VERIFY(!shownWindow(panelTitle).isEmpty());
    QTRY_VERIFY(overlay.panel() && !overlay.panel()->isGliding());
    // Away from the screen's edges, with room to grow.
    overlay.panel()->move(500, 200);
    QTRY_VERIFY(overlay.panel() && !overlay.panel()->isGliding());
    overlay.feedView()->preferencesChanged();
    // The window manager's placement settled.
    spinFor(300);
}

bool ClicksTest::openPopup()
{
    QJsonObject icon;
    for (const QJsonObject &child : childrenOf(m_probe.tree())) {
        if (nameOf(child) == u"Morvantide"_s && roleOf(child) == u"push button"_s) {
            icon = child;
        }
    }
    if (icon.isEmpty() || !clickAt(extentsOf(icon).center())) {
        dumpTree(u"no tray icon"_s);
        return false;
    }
    return spinUntil([&] { return !popupOnScreen().isEmpty(); }) &&
           !waitFor(u"Morvantide"_s, u"Feeds"_s).isEmpty();
}

QString ClicksTest::popupOnScreen() const
{
    const QString own = QString::number(m_delegate->status()->popup()->winId());
    return shownWindows(u"Morvantide"_s).contains(own) ? own : QString();
}

QList<QUrl> ClicksTest::opened() const
{
    QFile file(m_openedFile);
    QList<QUrl> urls;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty()) {
                urls.append(QUrl(QString::fromUtf8(line)));
            }
        }
    }
    return urls;
}

//! The effects the panel and the popup share, of a click at at in the window titled title: a
//! story or a company handed to the browser, the welcome dismissed, the login item written.
void ClicksTest::checkSharedEffect(Effect effect, const QPoint &at, const QString &title,
                                   QSettings &settings)
{
    switch (effect) {
    case Effect::opensStory:
    case Effect::opensCompany: {
        const qsizetype count = opened().size();
        QVERIFY(clickAt(at));
        QVERIFY(spinUntil([&] { return opened().size() > count; }));
        const QString path = opened().constLast().path();
        if (!path.contains(effect == Effect::opensStory ? u"insight/"_s : u"company/"_s)) {
            dumpTree(u"opened "_s + path);
        }
        QVERIFY2(path.contains(effect == Effect::opensStory ? u"insight/"_s : u"company/"_s),
                 qPrintable(path));
        break;
    }
    case Effect::welcomed:
        QVERIFY(clickAt(at));
        QVERIFY(spinUntil([&] { return Prefs::welcomed(settings); }));
        QVERIFY(spinUntil([&] { return find(title, u"Got it"_s).isEmpty(); }));
        break;
    case Effect::loginItem: {
        const QString entry = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) +
                              u"/autostart/"_s + Config::appId() + u".desktop"_s;
        QFile::remove(entry);
        QVERIFY(clickAt(at));
        QVERIFY(spinUntil([&] { return QFile::exists(entry); }));
        QFile::remove(entry);
        Q_EMIT SharedChoices::instance()->loginItemChanged(false);
        break;
    }
    default:
        QFAIL("not an effect the panel and the popup share");
    }
}

void ClicksTest::panel_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<Effect>("effect");
    QTest::addColumn<bool>("folded");
    QTest::addColumn<qreal>("opacity");

    struct Row
    {
        const char *name;
        QString control;
        Effect effect;
        bool whenFolded;
    };
    const QList<Row> rows{
        {"fold", u"(fold)"_s, Effect::folds, true},
        {"close", u"Hide the floating feed"_s, Effect::hides, true},
        {"feed menu", u"Feed: Everything"_s, Effect::feedMenu, true},
        {"more", u"More"_s, Effect::moreMenu, true},
        {"drag area", u"(header)"_s, Effect::dragMoves, true},
        {"resize grip", u"(corner)"_s, Effect::gripResizes, true},
        {"story", u"(top story)"_s, Effect::opensStory, true},
        {"ticker tag", u"(ticker)"_s, Effect::opensCompany, false},
        {"got it", u"Got it"_s, Effect::welcomed, false},
        {"login switch", u"Open Morvantide when my computer starts"_s, Effect::loginItem, false},
        {"sign-in form", u"Email"_s, Effect::signsIn, false},
    };
    for (const Row &row : rows) {
        for (const bool folded : {false, true}) {
            if (folded && !row.whenFolded) {
                continue;
            }
            for (const qreal opacity : {1.0, 0.65}) {
                QTest::addRow("%s, %s, %d%%", row.name, folded ? "folded" : "unfolded",
                              int(opacity * 100))
                    << row.control << row.effect << folded << opacity;
            }
        }
    }
}

// A click on each of the panel's controls, in each state the panel has.
void ClicksTest::panel()
{
    QFETCH(QString, control);
    QFETCH(Effect, effect);
    QFETCH(bool, folded);
    QFETCH(qreal, opacity);
    if (effect == Effect::moreMenu && trayShown()) {
        QSKIP("the settings menu is in the tray's popup");
    }
    const bool welcomedBefore = effect != Effect::welcomed && effect != Effect::loginItem;
    if (effect == Effect::signsIn) {
        m_delegate->store().setTab(FeedTab::following);
    }
    showPanel(folded, opacity, welcomedBefore);
    if (!welcomedBefore) {
        // The welcome note shows in the unfolded panel.
        Q_EMIT SharedChoices::instance()->loginItemChanged(false);
    }
    QSettings settings(Config::appId(), u"morvantide"_s);
    const QString window = shownWindow(panelTitle);
    const QRect before = frameOnScreen(window);
    QVERIFY(!before.isEmpty());

    QJsonObject node;
    if (control == u"(fold)"_s) {
        node =
            waitFor(panelTitle, folded ? u"Show the full list"_s : u"Fold to the newest story"_s);
    } else if (control == u"(top story)"_s || control == u"(ticker)"_s) {
        node = firstShownRow(windowNode(panelTitle));
        if (control == u"(ticker)"_s) {
            node = shownTagOf(node);
        }
    } else if (control == u"(header)"_s || control == u"(corner)"_s) {
        node = QJsonObject{{u"name"_s, control}};
    } else {
        node = waitFor(panelTitle, control);
    }
    if (node.isEmpty()) {
        dumpTree(u"not on the bus: "_s + control);
    }
    QVERIFY2(!node.isEmpty(), qPrintable(control));
    const QPoint at = extentsOf(node).center();

    switch (effect) {
    case Effect::folds: {
        QVERIFY(clickAt(at));
        QTRY_COMPARE(m_delegate->overlay().isFolded(), !folded);
        QTRY_COMPARE(Prefs::overlayFolded(settings), !folded);
        // The button says what it does next.
        QVERIFY(
            !waitFor(panelTitle, folded ? u"Fold to the newest story"_s : u"Show the full list"_s)
                 .isEmpty());
        QTRY_VERIFY(frameOnScreen(window).height() != before.height());
        break;
    }
    case Effect::hides:
        QVERIFY(clickAt(at));
        QVERIFY(spinUntil([&] { return shownWindow(panelTitle).isEmpty(); }));
        // Hidden, not moved.
        QVERIFY(!m_delegate->overlay().isVisible());
        break;
    case Effect::feedMenu:
        QVERIFY(clickAt(at));
        QVERIFY(clickEntry(u"Insider buys"_s));
        QVERIFY(spinUntil([&] { return m_delegate->store().tab() == FeedTab::insiderBuys; }));
        QVERIFY(!waitFor(panelTitle, u"Feed: Insider buys"_s).isEmpty());
        break;
    case Effect::moreMenu:
        QVERIFY(clickAt(at));
        if (m_compositor.state() != QProcess::Running) {
            // Nothing shows through a window here: the menu offers no opacity, and its entries
            // answer all the same.
            QVERIFY(!shownMenuEntry(u"Show the floating feed"_s).isEmpty());
            QVERIFY(menuEntryPlace(m_probe.tree(), u"Floating feed opacity"_s).isEmpty());
            QVERIFY(clickEntry(u"Show the floating feed"_s));
            QVERIFY(spinUntil([&] { return shownWindow(panelTitle).isEmpty(); }));
            break;
        }
        QVERIFY(clickEntry(u"Floating feed opacity"_s));
        QVERIFY(clickEntry(u"80%"_s));
        QVERIFY(spinUntil([&] { return Prefs::overlayOpacity(settings) == 0.8; }));
        break;
    case Effect::opensStory:
    case Effect::opensCompany:
        checkSharedEffect(effect, at, panelTitle, settings);
        if (QTest::currentTestFailed()) {
            return;
        }
        // The panel stays where it was.
        QCOMPARE(frameOnScreen(window).topLeft(), before.topLeft());
        break;
    case Effect::welcomed:
    case Effect::loginItem:
        checkSharedEffect(effect, at, panelTitle, settings);
        break;
    case Effect::dragMoves: {
        // A free spot of the header: inside the header's row, clear of every control in it.
        const QJsonObject fold =
            waitFor(panelTitle, folded ? u"Show the full list"_s : u"Fold to the newest story"_s);
        const QJsonObject feeds = waitFor(panelTitle, u"Feed: Everything"_s);
        QVERIFY(!fold.isEmpty() && !feeds.isEmpty());
        const int y = extentsOf(fold).center().y();
        const QPoint spot(extentsOf(feeds).right() + 12, y);
        // A click moves nothing.
        QVERIFY(clickAt(spot));
        spinFor(300);
        QCOMPARE(frameOnScreen(window).topLeft(), before.topLeft());
        // A drag moves it by the way dragged.
        QVERIFY(dragFrom(spot, QPoint(-120, 60)));
        QVERIFY(spinUntil([&] { return frameOnScreen(window).topLeft() != before.topLeft(); }));
        QTRY_COMPARE(frameOnScreen(window).topLeft(), before.topLeft() + QPoint(-120, 60));
        // Put back for the next row.
        m_delegate->overlay().panel()->setGeometry(
            QRect(before.topLeft(), m_delegate->overlay().panel()->size()));
        break;
    }
    case Effect::gripResizes: {
        // Inside the card's rounded corner (the window's shape leaves out what is outside it).
        const QPoint corner = before.bottomRight() - QPoint(7, 7);
        QVERIFY(dragFrom(corner, QPoint(40, 30)));
        if (folded) {
            // A folded panel keeps its height; its width follows.
            QVERIFY(
                spinUntil([&] { return frameOnScreen(window).width() == before.width() + 40; }));
            QCOMPARE(frameOnScreen(window).height(), before.height());
        } else {
            QVERIFY(spinUntil(
                [&] { return frameOnScreen(window).size() == before.size() + QSize(40, 30); }));
        }
        m_delegate->overlay().panel()->setGeometry(before);
        break;
    }
    case Effect::signsIn:
        signIn(panelTitle, at);
        break;
    default:
        QFAIL("not a control of the panel");
    }
}

void ClicksTest::popup_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<Effect>("effect");
    QTest::newRow("chip") << u"Insider buys"_s << Effect::choosesFeed;
    QTest::newRow("pin") << u"Float the feed over your other windows"_s << Effect::pinsPanel;
    QTest::newRow("more, its entry") << u"More"_s << Effect::pinsPanel;
    QTest::newRow("story") << u"(top story)"_s << Effect::opensStory;
    QTest::newRow("ticker tag") << u"(ticker)"_s << Effect::opensCompany;
    QTest::newRow("got it") << u"Got it"_s << Effect::welcomed;
    QTest::newRow("login switch") << u"Open Morvantide when my computer starts"_s
                                  << Effect::loginItem;
    QTest::newRow("sign-in form") << u"Email"_s << Effect::signsIn;
    QTest::newRow("another program's window") << u"(outside)"_s << Effect::closesOutside;
    QTest::newRow("the tray icon") << u"(icon)"_s << Effect::closesOnIcon;
    QTest::newRow("the floating feed's fold button")
        << u"Fold to the newest story"_s << Effect::closesOnPanel;
}

// A click on each of the popup's controls.
void ClicksTest::popup()
{
    QFETCH(QString, control);
    QFETCH(Effect, effect);
    if (!trayShown()) {
        QSKIP("no tray: no popup");
    }
    QSettings settings(Config::appId(), u"morvantide"_s);
    Prefs::setWelcomed(settings, effect != Effect::welcomed && effect != Effect::loginItem);
    if (effect == Effect::signsIn) {
        m_delegate->store().setTab(FeedTab::following);
    }
    // The popup's view reads the welcome note's preference again.
    m_delegate->status()->popup()->view()->preferencesChanged();
    if (effect == Effect::closesOnPanel) {
        showPanel(false, 1.0, true);
    }
    QVERIFY(openPopup());
    const QString popupTitle = u"Morvantide"_s;
    QJsonObject node;
    if (control == u"(top story)"_s || control == u"(ticker)"_s) {
        spinUntil([&] {
            node = firstShownRow(windowNode(popupTitle));
            return !node.isEmpty();
        });
        if (control == u"(ticker)"_s) {
            node = shownTagOf(node);
        }
    } else if (effect == Effect::closesOnPanel) {
        node = waitFor(panelTitle, control);
    } else if (control == u"(outside)"_s) {
        node = QJsonObject{{u"name"_s, control}};
    } else if (control == u"(icon)"_s) {
        for (const QJsonObject &child : childrenOf(m_probe.tree())) {
            if (nameOf(child) == u"Morvantide"_s && roleOf(child) == u"push button"_s) {
                node = child;
            }
        }
    } else {
        node = waitFor(popupTitle, control);
    }
    if (node.isEmpty()) {
        dumpTree(u"not on the bus: "_s + control);
    }
    QVERIFY2(!node.isEmpty(), qPrintable(control));
    const QPoint at = extentsOf(node).center();

    switch (effect) {
    case Effect::closesOutside: {
        // Left of the popup, as another program's dialog would be.
        const QRect popupFrame = frameOnScreen(popupOnScreen());
        QVERIFY(!popupFrame.isEmpty());
        OtherWindow dialog(QRect(popupFrame.left() - 320, popupFrame.top() + 40, 300, 200));
        spinFor(300);
        QVERIFY(clickAt(QPoint(popupFrame.left() - 170, popupFrame.top() + 140)));
        QVERIFY(spinUntil([&] { return popupOnScreen().isEmpty(); }));
        // The same click, not eaten: the dialog got it.
        QVERIFY(spinUntil([&] { return dialog.clicks() == 1; }, 3000));
        spinFor(300);
        QCOMPARE(dialog.clicks(), 1);
        break;
    }
    case Effect::closesOnPanel:
        QVERIFY(clickAt(at));
        QVERIFY(spinUntil([&] { return popupOnScreen().isEmpty(); }));
        // The same click folds the panel, not eaten by the popup's closing.
        QVERIFY(spinUntil([&] { return m_delegate->overlay().isFolded(); }, 3000));
        m_delegate->overlay().toggleFold();
        break;
    case Effect::closesOnIcon:
        QVERIFY(clickAt(at));
        QVERIFY(spinUntil([&] { return popupOnScreen().isEmpty(); }));
        // It does not open again for the click that closed it.
        spinFor(1000);
        QVERIFY(popupOnScreen().isEmpty());
        QVERIFY(!m_delegate->status()->isPopupShown());
        break;
    case Effect::choosesFeed:
        QVERIFY(clickAt(at));
        QVERIFY(spinUntil([&] { return m_delegate->store().tab() == FeedTab::insiderBuys; }));
        // The chosen chip says so in its name too (a screen reader reads no state of a page tab).
        QVERIFY(has(waitFor(popupTitle, control + u", selected"_s, u"page tab"_s), u"selected"_s));
        break;
    case Effect::pinsPanel:
        QVERIFY(clickAt(at));
        if (control == u"More"_s) {
            QVERIFY(clickEntry(u"Show the floating feed"_s));
        }
        QVERIFY(spinUntil([&] { return !shownWindow(panelTitle).isEmpty(); }));
        break;
    case Effect::opensStory:
    case Effect::opensCompany:
    case Effect::welcomed:
    case Effect::loginItem:
        checkSharedEffect(effect, at, popupTitle, settings);
        break;
    case Effect::signsIn:
        signIn(popupTitle, at);
        break;
    default:
        QFAIL("not a control of the popup");
    }
}

void ClicksTest::opacityOnScreen_data()
{
    QTest::addColumn<qreal>("opacity");
    QTest::newRow("solid") << 1.0;
    QTest::newRow("94%") << 0.94;
    QTest::newRow("65%") << 0.65;
}

// Under a compositing manager, with a white window behind the panel, the chosen opacity shows
// on the whole panel: its header, its rows and the welcome note let the same share of the white
// through (none when solid).
void ClicksTest::opacityOnScreen()
{
    QFETCH(qreal, opacity);
    if (m_compositor.state() != QProcess::Running) {
        QSKIP("no compositing manager on this display");
    }
    showPanel(false, opacity, false);
    const QRect frame = frameOnScreen(shownWindow(panelTitle));
    QVERIFY(!frame.isEmpty());
    // White behind the panel, which stays above it.
    QWidget white(nullptr, Qt::FramelessWindowHint);
    white.setWindowTitle(u"white"_s);
    white.setAutoFillBackground(true);
    QPalette palette = white.palette();
    palette.setColor(QPalette::Window, Qt::white);
    white.setPalette(palette);
    white.setGeometry(frame.adjusted(-30, -10, 10, 30) & QRect(0, 0, 1440, 900));
    white.show();
    QVERIFY(QTest::qWaitForWindowExposed(&white));
    spinFor(500);
    const QJsonObject fold = waitFor(panelTitle, u"Fold to the newest story"_s);
    const QJsonObject feeds = waitFor(panelTitle, u"Feed: Everything"_s);
    const QJsonObject note = waitFor(panelTitle, u"Got it"_s);
    QJsonObject row;
    for (const QJsonObject &each : flatten(windowNode(panelTitle))) {
        if (roleOf(each) == u"list item"_s && has(each, u"showing"_s) &&
            frame.contains(extentsOf(each))) {
            row = each;
        }
    }
    QVERIFY(!fold.isEmpty() && !feeds.isEmpty() && !note.isEmpty() && !row.isEmpty());
    // Spots with nothing drawn on them but the background: beside the feed menu in the header,
    // under "Got it" in the note, at the right end of the row just above its separator.
    const QMap<QString, QPoint> spots{
        {u"header"_s, QPoint(extentsOf(feeds).right() + 12, extentsOf(fold).center().y())},
        {u"note"_s, QPoint(extentsOf(note).center().x(), extentsOf(note).bottom() + 6)},
        {u"row"_s, QPoint(extentsOf(row).right() - 8, extentsOf(row).bottom() - 4)},
    };
    const QString shot = qEnvironmentVariable("MORVANTIDE_TEST_BINARY_DIR") +
                         u"/renders/clicks-opacity-%1.png"_s.arg(int(opacity * 100));
    QDir().mkpath(QFileInfo(shot).path());
    QCOMPARE(QProcess::execute(u"import"_s, {u"-window"_s, u"root"_s, shot}), 0);
    const QImage screen(shot);
    QVERIFY(!screen.isNull());
    // The feed's background (7, 8, 10) over white, at the chosen opacity.
    const auto over = [opacity](int channel) {
        return int(std::lround(channel * opacity + 255 * (1 - opacity)));
    };
    for (auto it = spots.cbegin(); it != spots.cend(); ++it) {
        // The note lies on the surface colour (15, 16, 18).
        const QColor expected = it.key() == u"note"_s ? QColor(over(15), over(16), over(18))
                                                      : QColor(over(7), over(8), over(10));
        const QColor seen = screen.pixelColor(it.value());
        QVERIFY2(std::abs(seen.red() - expected.red()) <= 8 &&
                     std::abs(seen.green() - expected.green()) <= 8 &&
                     std::abs(seen.blue() - expected.blue()) <= 8,
                 qPrintable(u"%1 at (%2, %3): %4, not %5 (%6)"_s.arg(it.key())
                                .arg(it.value().x())
                                .arg(it.value().y())
                                .arg(seen.name(), expected.name(), shot)));
    }
}

int main(int argc, char *argv[])
{
    AccessibleRoles::installApplication();
    QApplication app(argc, argv);
    ClicksTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clicks.moc"
