// The tray icon and its popup in a real system tray on a private X display: trayer, which docks
// icons by XEmbed at the bottom right (WITH_TRAY=xembed), or an xfce4-panel along the top whose
// notification area hosts StatusNotifierItems over the bus (WITH_TRAY=sni). The pointer is
// driven with xdotool; the store is signed out over the demo service on a manual clock.
// Pictures of the screen with the popup open: <build>/renders/tray-popup-*.png.
// The names the icon gives to window lists and screen readers are read from the X server and
// over the bus, as they read them.

#include "Lifelong.h"
#include "OtherXClient.h"
#include "OverlayRig.h"
#include "ViewTesting.h"

#include "shell/panel/OverlayController.h"
#include "shell/tray/StatusController.h"
#include "shell/tray/StatusIcon.h"
#include "shell/tray/StatusNotifierItem.h"
#include "shell/tray/TrayIcon.h"
#include "shell/tray/TrayPopup.h"
#include "views/FeedView.h"
#include "views/SharedChoices.h"

#include <QAccessible>
#include <QCursor>
#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Like the application's, a store lives to the end of the process.
OverlayRig &newRig()
{
    return lifelong<OverlayRig>();
}

bool isBolt(QRgb pixel)
{
    const QColor c(pixel);
    const QColor bolt = StatusIcon::boltColor();
    return std::abs(c.red() - bolt.red()) < 12 && std::abs(c.green() - bolt.green()) < 12 &&
           std::abs(c.blue() - bolt.blue()) < 12;
}

bool isBadge(QRgb pixel)
{
    const QColor c(pixel);
    const QColor badge = StatusIcon::badgeColor();
    return std::abs(c.red() - badge.red()) < 20 && std::abs(c.green() - badge.green()) < 20 &&
           std::abs(c.blue() - badge.blue()) < 20;
}

// Where the screen shows pixels that pass test within area: their bounding box.
template <typename Test> QRect shownWhere(const QImage &screen, const QRect &area, Test test)
{
    QRect box;
    const QRect inside = area & screen.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (test(screen.pixel(x, y))) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// One entry of a menu exported over D-Bus (com.canonical.dbusmenu), as a host reads it.
struct ExportedEntry
{
    int id = 0;
    QString label;
    QString toggleState; //!< "1" checked, "0" unchecked, empty when not checkable
};

// A layout node is (id, properties, children as variants of nodes).
void readLayout(const QDBusArgument &node, QList<ExportedEntry> &entries)
{
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        readLayout(child.variant().value<QDBusArgument>(), entries);
    }
    node.endArray();
    node.endStructure();
    QString label = properties.value(u"label"_s).toString();
    if (!label.isEmpty()) {
        entries.append({id, label.remove(u'&'),
                        properties.contains(u"toggle-state"_s)
                            ? properties.value(u"toggle-state"_s).toString()
                            : QString()});
    }
}

// The X server as a window list or a tray asks it: over a connection of its own.
class XServer
{
public:
    XServer() : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~XServer() { xcb_disconnect(m_connection); }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    //! The innermost window shown at a point of the screen.
    xcb_window_t windowAt(QPoint at)
    {
        xcb_window_t window = m_root;
        for (;;) {
            const Reply<xcb_translate_coordinates_reply_t> inside(xcb_translate_coordinates_reply(
                m_connection,
                xcb_translate_coordinates(m_connection, m_root, window, int16_t(at.x()),
                                          int16_t(at.y())),
                nullptr));
            if (!inside || inside->child == XCB_WINDOW_NONE) {
                return window;
            }
            window = inside->child;
        }
    }

    //! A text property of a window, as it is stored.
    QByteArray text(xcb_window_t window, const char *name)
    {
        const Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, 0, window, atom(name),
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                   nullptr));
        if (!reply || reply->format != 8) {
            return {};
        }
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    //! Whether a tray holds the screen's tray selection now.
    bool trayThere()
    {
        const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, atom("_NET_SYSTEM_TRAY_S0")),
            nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    //! Ends the tray's connection to the X server, as a tray that crashes loses it: the tray's
    //! process ends with it.
    bool endTray()
    {
        const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, atom("_NET_SYSTEM_TRAY_S0")),
            nullptr));
        if (!owner || owner->owner == XCB_WINDOW_NONE) {
            return false;
        }
        xcb_kill_client(m_connection, owner->owner);
        xcb_flush(m_connection);
        return true;
    }

private:
    struct Free
    {
        void operator()(void *reply) const { std::free(reply); }
    };
    template <typename T> using Reply = std::unique_ptr<T, Free>;

    xcb_atom_t atom(const char *name)
    {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name),
            nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
};

} // namespace

class TrayTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void clicksOpenAndClose();
    void menuOnTheIcon();
    void popupOpensWhereTheHostSays();
    void windowTitlesStayAsWritten();
    // Last: they end the tray the session started.
    void dockedIconIsNamed();
    void followsTheTray();
    void cleanup();

private:
    //! Where the icon shows on the screen, found as the tray shows it.
    QRect iconOnScreen(const StatusController &status);
    //! The icon's StatusNotifierItem service and path, as the watcher lists it.
    QString registeredItem();
    //! A property of the icon's StatusNotifierItem, asked as a panel asks: from another
    //! connection, without blocking this process.
    QVariant itemProperty(const QString &name);

    QString m_tray = qEnvironmentVariable("WITH_TRAY");
};

void TrayTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    QVERIFY2(m_tray == u"xembed"_s || m_tray == u"sni"_s, "run with WITH_TRAY=xembed or sni");
    ViewTesting::useAppFonts();
}

QRect TrayTest::iconOnScreen(const StatusController &status)
{
    if (m_tray == u"xembed"_s) {
        // An XEmbed tray tells the icon's place: in its panel at the bottom right. A tray that
        // fits its width to its icons moves them once more after docking: the place counts once
        // it has held for half a second.
        std::optional<QRect> geometry;
        std::optional<QRect> held;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    held = geometry;
                    geometry = status.item()->geometry();
                    QTest::qWait(500);
                    return geometry && geometry == held && geometry->left() > 1000 &&
                           geometry->top() > 850;
                }(),
                20000);
        }();
        return geometry.value_or(QRect());
    }
    // A StatusNotifierItem host keeps the place to itself: find the bolt in the panel.
    QRect bolt;
    const QRect panel(0, 0, 1440, 40);
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(!(bolt = shownWhere(grabScreen(), panel, isBolt)).isNull(), 10000);
    }();
    return bolt;
}

void TrayTest::clicksOpenAndClose()
{
    OverlayRig &rig = newRig();
    OverlayController overlay(&rig.views, &rig.clock, &rig.settings);
    StatusController status(&rig.store, &overlay, &rig.views);
    QVERIFY(status.item()->isVisible());
    QCOMPARE(status.item()->toolTip(), u"Morvantide"_s);

    if (m_tray == u"sni"_s) {
        // The icon is on the bus as a StatusNotifierItem of this process. It names the
        // application to the panel, and to screen readers through it.
        QVERIFY(!registeredItem().isEmpty());
        QCOMPARE(itemProperty(u"Title"_s).toString(), u"Morvantide"_s);
    }
    QTRY_VERIFY_WITH_TIMEOUT(status.iconVisible(), 10000);
    const QRect icon = iconOnScreen(status);
    // Time for the tray to finish taking the icon in before it is clicked.
    QTest::qWait(500);
    // The views hear of it: the settings menu is the popup's, not the panel's.
    QTRY_VERIFY_WITH_TIMEOUT(SharedChoices::instance()->iconShown(), 5000);

    // Three stories arrive: the count shows in the icon and its tooltip.
    rig.refresh();
    rig.demo.service().addStories(3);
    rig.refresh();
    QCOMPARE(rig.store.unseen(), 3);
    QCOMPARE(status.item()->toolTip(), u"Morvantide — 3 new stories"_s);
    if (m_tray == u"sni"_s) {
        // The panel shows the tooltip's title; the item's own title stays the name.
        NotifierToolTip toolTip;
        itemProperty(u"ToolTip"_s).value<QDBusArgument>() >> toolTip;
        QCOMPARE(toolTip.title, u"Morvantide — 3 new stories"_s);
        QCOMPARE(itemProperty(u"Title"_s).toString(), u"Morvantide"_s);
    }
    if (m_tray == u"xembed"_s) {
        QTRY_VERIFY(!shownWhere(grabScreen(), icon, isBadge).isNull());
    }

    // A click on the icon opens the popup next to it and counts the stories as seen.
    QVERIFY(click(icon.center()));
    TrayPopup &popup = *status.popup();
    QTRY_VERIFY(popup.isVisible());
    QCOMPARE(popup.size(), QSize(420, 600));
    QCOMPARE(popup.view()->mode(), Mode::menu);
    QCOMPARE(rig.store.unseen(), 0);
    QCOMPARE(status.item()->toolTip(), u"Morvantide"_s);
    const QRect shown = popup.frameGeometry();
    QVERIFY(QGuiApplication::primaryScreen()->geometry().contains(shown));
    if (m_tray == u"xembed"_s) {
        // The tray is at the bottom: the popup stands on it, 4 pixels above the icon.
        QCOMPARE(shown.bottom() + 1 + 4, icon.top());
    } else {
        // The panel (28 pixels tall) is at the top: the popup hangs just below it, about 4
        // pixels down (the panel tells the click's place; the icon's height is reckoned from it).
        QVERIFY2(shown.top() >= 28 && shown.top() <= 28 + 4 + 2,
                 qPrintable(QString::number(shown.top())));
    }
    QVERIFY(shown.left() <= icon.center().x() && icon.center().x() <= shown.right());
    QTest::qWait(300);
    ViewTesting::save(grabScreen(), u"tray-popup-"_s + m_tray);

    // Stories that arrive while it is open count again, until it closes; the tooltip does not
    // call the stories in front of the user new.
    rig.demo.service().addStories(2);
    rig.refresh();
    QCOMPARE(rig.store.unseen(), 2);
    QCOMPARE(status.item()->toolTip(), u"Morvantide"_s);
    if (m_tray == u"sni"_s) {
        NotifierToolTip toolTip;
        itemProperty(u"ToolTip"_s).value<QDBusArgument>() >> toolTip;
        QCOMPARE(toolTip.title, u"Morvantide"_s);
    }

    // A click on the icon closes it, and that counts them as seen.
    QVERIFY(click(icon.center()));
    QTRY_VERIFY(!popup.isVisible());
    QCOMPARE(rig.store.unseen(), 0);
    QTest::qWait(500);
    QVERIFY(!popup.isVisible());

    // Another click opens it again; a click elsewhere closes it.
    QVERIFY(click(icon.center()));
    QTRY_VERIFY(popup.isVisible());
    rig.demo.service().addStories(1);
    rig.refresh();
    QCOMPARE(rig.store.unseen(), 1);
    QVERIFY(!shown.contains(QPoint(900, 500)) && !icon.contains(QPoint(900, 500)));
    QVERIFY(click(QPoint(900, 500)));
    QTRY_VERIFY(!popup.isVisible());
    QCOMPARE(rig.store.unseen(), 0);
    QVERIFY(!overlay.isVisible());

    // Closed with Escape, it opens again at the very next click on the icon.
    QTest::qWait(500);
    QVERIFY(click(icon.center()));
    QTRY_VERIFY(popup.isVisible());
    QTest::keyClick(&popup, Qt::Key_Escape);
    QVERIFY(!popup.isVisible());
    QVERIFY(click(icon.center()));
    QTRY_VERIFY(popup.isVisible());
    popup.close();
}

QString TrayTest::registeredItem()
{
    QDBusInterface watcher(u"org.kde.StatusNotifierWatcher"_s, u"/StatusNotifierWatcher"_s,
                           u"org.kde.StatusNotifierWatcher"_s);
    QStringList items;
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(
            !(items = watcher.property("RegisteredStatusNotifierItems").toStringList()).isEmpty(),
            10000);
    }();
    return items.value(0);
}

QVariant TrayTest::itemProperty(const QString &name)
{
    const QString item = registeredItem();
    const qsizetype slash = item.indexOf(u'/');
    const QDBusConnection panel =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"panel"_s);
    QDBusMessage get = QDBusMessage::createMethodCall(
        item.left(slash), item.mid(slash), u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << u"org.kde.StatusNotifierItem"_s << name;
    const QDBusPendingCall pending = panel.asyncCall(get);
    [&] { QTRY_VERIFY(pending.isFinished()); }();
    const QDBusPendingReply<QDBusVariant> reply = pending;
    return reply.isValid() ? reply.value().variant() : QVariant();
}

// The icon's own menu: opened by the tray, it opens the feed, shows or hides the floating feed
// (its check mark following the panel) and quits.
void TrayTest::menuOnTheIcon()
{
    OverlayRig &rig = newRig();
    OverlayController overlay(&rig.views, &rig.clock, &rig.settings);
    StatusController status(&rig.store, &overlay, &rig.views);
    QTRY_VERIFY_WITH_TIMEOUT(status.iconVisible(), 10000);
    const QStringList labels{u"Open Morvantide"_s, u"Show the floating feed"_s,
                             u"Quit Morvantide"_s};

    if (m_tray == u"sni"_s) {
        // The host reads the menu over the bus and sends the clicks back the same way.
        const QString item = registeredItem();
        const qsizetype slash = item.indexOf(u'/');
        const QString service = item.left(slash);
        const QDBusConnection host =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"menu-host"_s);
        const auto call = [&](QDBusMessage message) {
            const QDBusPendingCall pending = host.asyncCall(message);
            [&] { QTRY_VERIFY(pending.isFinished()); }();
            return pending.reply();
        };
        QDBusMessage get = QDBusMessage::createMethodCall(
            service, item.mid(slash), u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
        get << u"org.kde.StatusNotifierItem"_s << u"Menu"_s;
        const QDBusMessage menuReply = call(get);
        QCOMPARE(menuReply.type(), QDBusMessage::ReplyMessage);
        const QString menuPath = menuReply.arguments()
                                     .value(0)
                                     .value<QDBusVariant>()
                                     .variant()
                                     .value<QDBusObjectPath>()
                                     .path();
        QVERIFY2(!menuPath.isEmpty() && menuPath != u"/"_s, qPrintable(menuPath));

        const auto layout = [&] {
            QDBusMessage getLayout = QDBusMessage::createMethodCall(
                service, menuPath, u"com.canonical.dbusmenu"_s, u"GetLayout"_s);
            getLayout << 0 << -1 << QStringList{};
            const QDBusMessage reply = call(getLayout);
            QList<ExportedEntry> entries;
            if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2) {
                readLayout(reply.arguments().at(1).value<QDBusArgument>(), entries);
            }
            return entries;
        };
        QList<ExportedEntry> entries = layout();
        QStringList shown;
        for (const ExportedEntry &entry : entries) {
            shown.append(entry.label);
        }
        QCOMPARE(shown, labels);
        QCOMPARE(entries.at(1).toggleState, u"0"_s);

        const auto send = [&](int id, const QString &what) {
            QDBusMessage event = QDBusMessage::createMethodCall(
                service, menuPath, u"com.canonical.dbusmenu"_s, u"Event"_s);
            event << id << what << QVariant::fromValue(QDBusVariant(0)) << 0u;
            call(event);
        };
        send(entries.at(1).id, u"clicked"_s);
        QTRY_VERIFY(overlay.isVisible());
        QTRY_COMPARE(layout().value(1).toggleState, u"1"_s);
        send(entries.at(0).id, u"clicked"_s);
        QTRY_VERIFY(status.isPopupShown());
        status.popup()->close();

        // A host that says when its menu opens and closes: the feed opens once the menu is
        // gone, since the host hands the focus back as it closes the menu.
        send(0, u"opened"_s);
        send(entries.at(0).id, u"clicked"_s);
        QTest::qWait(100);
        QVERIFY(!status.isPopupShown());
        send(0, u"closed"_s);
        QTRY_VERIFY(status.isPopupShown());
        status.popup()->close();
        // One that never says it closed: the feed opens a moment later all the same.
        send(0, u"opened"_s);
        send(entries.at(0).id, u"clicked"_s);
        QTRY_VERIFY(status.isPopupShown());
        status.popup()->close();
        overlay.hide();
        QDBusConnection::disconnectFromBus(u"menu-host"_s);
        return;
    }

    // An XEmbed tray hands the right click to the icon, which opens the menu at the pointer.
    const QRect icon = iconOnScreen(status);
    QTest::qWait(500);
    QMenu *menu = status.menu();
    const auto openMenu = [&] {
        QVERIFY(click(icon.center(), 3));
        QTRY_VERIFY(menu->isVisible());
    };
    const auto choose = [&](int index) {
        QAction *action = menu->actions().value(index);
        const QPoint at = menu->mapToGlobal(menu->actionGeometry(action).center());
        QVERIFY(click(at));
        QTRY_VERIFY(!menu->isVisible());
    };
    openMenu();
    QStringList shown;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator()) {
            shown.append(action->text());
        }
    }
    QCOMPARE(shown, labels);
    QVERIFY(!menu->actions().at(1)->isChecked());
    QTest::qWait(300);
    ViewTesting::save(grabScreen(), u"tray-menu-xembed"_s);

    choose(1);
    QTRY_VERIFY(overlay.isVisible());
    openMenu();
    QVERIFY(menu->actions().at(1)->isChecked());
    choose(0);
    QTRY_VERIFY(status.isPopupShown());
    status.popup()->close();
    overlay.hide();
}

// A host that says where the icon was activated, away from the pointer (a bar along another edge,
// a host driven from the keyboard): the popup opens at that place, not at the pointer.
void TrayTest::popupOpensWhereTheHostSays()
{
    if (m_tray != u"sni"_s) {
        QSKIP("an XEmbed tray tells no place: the popup opens at the icon the tray docked");
    }
    OverlayRig &rig = newRig();
    OverlayController overlay(&rig.views, &rig.clock, &rig.settings);
    StatusController status(&rig.store, &overlay, &rig.views);
    QTRY_VERIFY_WITH_TIMEOUT(status.iconVisible(), 10000);
    // The pointer rests on the panel along the top, at the right.
    const QPoint pointer(1300, 14);
    QVERIFY(xdotool({u"mousemove"_s, QString::number(pointer.x()), QString::number(pointer.y())}));
    QTRY_COMPARE(QCursor::pos(), pointer);

    // The host's bar is along the bottom edge (the screen is 1440 x 900), the icon on its left.
    const QPoint at(300, 890);
    const QString item = registeredItem();
    const qsizetype slash = item.indexOf(u'/');
    const QDBusConnection host =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"bottom-host"_s);
    QDBusMessage activate = QDBusMessage::createMethodCall(
        item.left(slash), item.mid(slash), u"org.kde.StatusNotifierItem"_s, u"Activate"_s);
    activate << at.x() << at.y();
    const QDBusPendingCall pending = host.asyncCall(activate);
    QTRY_VERIFY(pending.isFinished());
    QCOMPARE(pending.reply().type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(status.isPopupShown());

    // The popup stands on that bar, above the place, and reaches across it.
    const QRect shown = status.popup()->frameGeometry();
    QVERIFY2(shown.bottom() < at.y() && shown.bottom() > at.y() - 48,
             qPrintable(u"bottom at %1"_s.arg(shown.bottom())));
    QVERIFY2(shown.left() <= at.x() && at.x() <= shown.right(),
             qPrintable(u"from %1 to %2"_s.arg(shown.left()).arg(shown.right())));
    QTest::qWait(300);
    ViewTesting::save(grabScreen(), u"tray-popup-host-place"_s);
    status.popup()->close();
    QDBusConnection::disconnectFromBus(u"bottom-host"_s);
}

void TrayTest::cleanup()
{
    // What the screen showed when a step failed, for whoever looks into it.
    if (QTest::currentTestFailed()) {
        ViewTesting::save(grabScreen(), u"tray-failure-"_s + m_tray);
    }
}

// With the icon made, the title of a window reaches the window manager as written: nothing of
// the application's name is appended to it ("Morvantide updates — Morvantide").
void TrayTest::windowTitlesStayAsWritten()
{
    OverlayRig &rig = newRig();
    OverlayController overlay(&rig.views, &rig.clock, &rig.settings);
    StatusController status(&rig.store, &overlay, &rig.views);
    QWidget window;
    window.setWindowTitle(u"Morvantide updates"_s);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QProcess xprop;
    xprop.start(u"xprop"_s,
                {u"-id"_s, QString::number(window.winId()), u"_NET_WM_NAME"_s, u"WM_NAME"_s});
    QVERIFY(xprop.waitForFinished(5000));
    const QString answer = QString::fromUtf8(xprop.readAllStandardOutput());
    QVERIFY2(answer.contains(u"_NET_WM_NAME(UTF8_STRING) = \"Morvantide updates\"\n"_s),
             qPrintable(answer));
}

// The window an XEmbed tray shows as the icon carries the application's name, for window lists
// (WM_NAME, _NET_WM_NAME) and screen readers (its accessible name); also when the tray comes
// back after it ended, and docks a window the toolkit makes anew.
void TrayTest::dockedIconIsNamed()
{
    if (m_tray != u"xembed"_s) {
        QSKIP("the icon is a StatusNotifierItem here: the panel reads its title over the bus");
    }
    OverlayRig &rig = newRig();
    OverlayController overlay(&rig.views, &rig.clock, &rig.settings);
    StatusController status(&rig.store, &overlay, &rig.views);
    QTRY_VERIFY_WITH_TIMEOUT(status.iconVisible(), 10000);
    XServer x11;
    const auto checkNames = [&] {
        // The window shown where the icon is, inside the tray's own.
        const xcb_window_t docked = x11.windowAt(iconOnScreen(status).center());
        QCOMPARE(x11.text(docked, "WM_NAME"), "Morvantide"_ba);
        QCOMPARE(x11.text(docked, "_NET_WM_NAME"), "Morvantide"_ba);
        QWidget *window = QWidget::find(docked);
        QVERIFY2(window, "the window at the icon's place is not the application's");
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(window);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), u"Morvantide"_s);
    };
    checkNames();
    if (QTest::currentTestFailed()) {
        return;
    }

    // The tray ends (the session's, which later tests no longer have) and another starts.
    QVERIFY(x11.endTray());
    QTRY_VERIFY_WITH_TIMEOUT(!status.iconVisible(), 10000);
    QProcess tray;
    tray.start(u"trayer"_s, {u"--edge"_s, u"bottom"_s, u"--align"_s, u"right"_s, u"--widthtype"_s,
                             u"request"_s, u"--height"_s, u"24"_s});
    QVERIFY(tray.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(status.iconVisible(), 10000);
    checkNames();
    tray.terminate();
    tray.waitForFinished(5000);
}

// The tray goes and comes back, twice: the views follow within a second each time (the
// settings menu moves to the floating panel's header and back), from the tray's own events.
// (A look at the tray every two seconds would miss the second most of the time.) XEmbed: the
// tray selection's owner ends and a new trayer takes it. StatusNotifierItems: the panel, the
// watcher and its host in one process as on every desktop here, quits and starts again; the
// time counts from when the watcher says a host is there.
void TrayTest::followsTheTray()
{
    OverlayRig &rig = newRig();
    OverlayController overlay(&rig.views, &rig.clock, &rig.settings);
    XServer x11;
    const QDBusConnection probe =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"tray-probe"_s);
    const auto hostThere = [&] {
        QDBusMessage get = QDBusMessage::createMethodCall(
            u"org.kde.StatusNotifierWatcher"_s, u"/StatusNotifierWatcher"_s,
            u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
        get << u"org.kde.StatusNotifierWatcher"_s << u"IsStatusNotifierHostRegistered"_s;
        const QDBusMessage reply = probe.call(get, QDBus::Block, 2000);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
    };
    const auto trayThere = [&] { return m_tray == u"xembed"_s ? x11.trayThere() : hostThere(); };
    QProcess tray;
    const auto startTray = [&] {
        if (m_tray == u"xembed"_s) {
            tray.start(u"trayer"_s, {u"--edge"_s, u"bottom"_s, u"--align"_s, u"right"_s,
                                     u"--widthtype"_s, u"request"_s, u"--height"_s, u"24"_s});
        } else {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"NO_AT_BRIDGE"_s, u"1"_s);
            tray.setProcessEnvironment(environment);
            tray.start(u"xfce4-panel"_s, {u"--disable-wm-check"_s});
        }
        return tray.waitForStarted();
    };
    const auto endTray = [&] {
        if (m_tray == u"xembed"_s) {
            return x11.endTray();
        }
        QProcess quit;
        quit.start(u"xfce4-panel"_s, {u"--quit"_s});
        return quit.waitForFinished(10000);
    };
    if (!trayThere()) {
        QVERIFY(startTray());
        QTRY_VERIFY_WITH_TIMEOUT(trayThere(), 20000);
    }
    StatusController status(&rig.store, &overlay, &rig.views);
    QTRY_VERIFY_WITH_TIMEOUT(SharedChoices::instance()->iconShown(), 10000);

    for (int round = 0; round < 2; ++round) {
        QVERIFY(endTray());
        QTRY_VERIFY_WITH_TIMEOUT(!trayThere(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!SharedChoices::instance()->iconShown(), 1000);
        QVERIFY(!status.iconVisible());
        tray.waitForFinished(5000);

        QVERIFY(startTray());
        QTRY_VERIFY_WITH_TIMEOUT(trayThere(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(SharedChoices::instance()->iconShown(), 1000);
        QVERIFY(status.iconVisible());
    }
    // The tray that came back shows the icon, as the user sees it.
    (void)iconOnScreen(status);
    if (m_tray == u"xembed"_s) {
        tray.terminate();
    } else {
        QProcess::execute(u"xfce4-panel"_s, {u"--quit"_s});
    }
    tray.waitForFinished(5000);
}

QTEST_MAIN(TrayTest)
#include "tst_tray.moc"
