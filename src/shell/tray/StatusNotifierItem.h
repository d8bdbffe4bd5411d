#pragma once

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QIcon>
#include <QObject>
#include <QPoint>

class MenuExporter;
class QDBusServiceWatcher;
class QMenu;

//! One picture of an icon as a tray host reads it: width, height and ARGB32 pixels in network
//! byte order.
struct NotifierPixmap
{
    int width = 0;
    int height = 0;
    QByteArray pixels;
};
Q_DECLARE_METATYPE(NotifierPixmap)

//! An item's tooltip as a host reads it: an icon (named, or pictures), a title and a text.
struct NotifierToolTip
{
    QString iconName;
    QList<NotifierPixmap> pixmaps;
    QString title;
    QString description;
};
Q_DECLARE_METATYPE(NotifierToolTip)

QDBusArgument &operator<<(QDBusArgument &argument, const NotifierPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &argument, NotifierPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &argument, const NotifierToolTip &toolTip);
const QDBusArgument &operator>>(const QDBusArgument &argument, NotifierToolTip &toolTip);

//! The icon as a StatusNotifierItem on the session bus, for trays that host such items (panels
//! of most desktops, bars of Wayland compositors). The toolkit has one too, but it drops the
//! screen position a host sends with a click; this one passes it on, so that the popup can open
//! beside the icon wherever the tray is. The host draws the icon from our pictures, shows our
//! tooltip and our menu (exported beside the item), and calls us back on clicks.
class StatusNotifierItem : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ emptyName)
    Q_PROPERTY(QList<NotifierPixmap> IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyName)
    Q_PROPERTY(QList<NotifierPixmap> OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyName)
    Q_PROPERTY(QList<NotifierPixmap> AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyName)
    Q_PROPERTY(NotifierToolTip ToolTip READ toolTipProperty)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menuPath)

public:
    //! Whether a host shows StatusNotifierItems on the session bus now.
    static bool hostAvailable();

    //! Puts the item on the bus and registers it with the hosts' watcher (again whenever the
    //! watcher comes back). menu may be null: no menu.
    explicit StatusNotifierItem(QMenu *menu, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    void setIcon(const QIcon &icon);
    QIcon icon() const { return m_icon; }
    void setToolTip(const QString &text);
    QString toolTip() const { return m_toolTip; }
    //! Whether the tray shows the item: made while a host is there, it counts as shown until the
    //! watcher refuses it or leaves the bus, or says that no host shows items any more (and
    //! again once it takes it back and a host shows it). Told by the watcher's signals, never
    //! asked now and then.
    bool isRegistered() const { return m_registered && m_hostRegistered; }
    //! The bus name the item answers on.
    QString serviceName() const { return m_serviceName; }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const;
    QString title() const;
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString emptyName() const { return {}; }
    QList<NotifierPixmap> iconPixmap() const { return m_pixmaps; }
    QList<NotifierPixmap> noPixmaps() const { return {}; }
    NotifierToolTip toolTipProperty() const;
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menuPath() const;

public Q_SLOTS:
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString &orientation);

Q_SIGNALS:
    //! The host's click: where it was on the screen, when the host told (a null point when not).
    void activated(QPoint at);
    //! The host asks the item to show its menu itself (hosts that draw no menus), at a point
    //! on the screen (null when not told).
    void contextMenuRequested(QPoint at);
    void registeredChanged(bool registered);

    // What hosts hear of (only these, and the methods above, are on the bus).
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString &status);

private Q_SLOTS:
    //! The watcher's signals that a host came or went, or that its properties changed: whether
    //! a host is there is asked once more.
    void askForHost();

private:
    void registerWithWatcher();
    void setState(bool registered, bool hostRegistered);

    QString m_serviceName;
    QIcon m_icon;
    QList<NotifierPixmap> m_pixmaps;
    QString m_toolTip;
    MenuExporter *m_menu = nullptr;
    QDBusServiceWatcher *m_watcher;
    bool m_registered = true;
    bool m_hostRegistered = true;
};
