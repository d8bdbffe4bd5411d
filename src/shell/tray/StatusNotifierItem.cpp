/*
 * Offers an icon, tooltip and menu to the desktop's tray over the D-Bus session bus, and hands the
 * host's clicks on as Qt signals. The item exports itself as an object, claims a bus name made
 * from the process id and announces that name to the watcher, again whenever the watcher comes
 * back. Two facts arrive separately, whether the watcher took the item and whether a host is
 * there; both pass through setState, which reports a change of the joint answer. Hosts are told
 * that an icon or tooltip changed without being sent it, so the new value is stored before the
 * signal goes out.
 */
#include "StatusNotifierItem.h"

#include "shell/tray/MenuExporter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QtEndian>

namespace {

// Both the watcher's bus name and the name of its interface, so calls below pass it in either
// role.
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString menuObjectPath = QStringLiteral("/StatusNotifierItem/Menu");

// The sizes hosts pick from; they scale the nearest.
constexpr int pixmapSizes[] = {16, 22, 24, 32, 48, 64};

// A null icon gives an empty list, and a size that yields no image is left out, so the list can be
// shorter than pixmapSizes.
QList<NotifierPixmap> toPixmaps(const QIcon &icon)
{
    QList<NotifierPixmap> pixmaps;
    if (icon.isNull()) {
        return pixmaps;
    }
    for (int side : pixmapSizes) {
        // The ratio 1.0 keeps a scaled display from enlarging the pixmap. An icon may still return
        // a smaller one than asked for, so the sizes below come from the image, not from side.
        QImage image =
            icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull()) {
            continue;
        }
        // Four bytes a pixel, 1024 for 16 by 16. They start uninitialized, so the loops must write
        // every pixel.
        QByteArray pixels(int(image.width() * image.height() * 4), Qt::Uninitialized);
        auto *out = reinterpret_cast<quint32 *>(pixels.data());
        for (int y = 0; y < image.height(); ++y) {
            // Each pixel goes out as the bytes alpha, red, green, blue whatever the machine's byte
            // order: opaque (214, 40, 40) is 0xFFD62828 and is sent as FF D6 28 28.
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                *out++ = qToBigEndian(line[x]);
            }
        }
        pixmaps.append({image.width(), image.height(), pixels});
    }
    return pixmaps;
}

// Hosts send (0, 0) when they do not know where the click was.
QPoint clickPoint(int x, int y)
{
    return x == 0 && y == 0 ? QPoint() : QPoint(x, y);
}

} // namespace

// The order of the fields is the wire format: the reading operator must take them in the same
// order.
QDBusArgument &operator<<(QDBusArgument &argument, const NotifierPixmap &pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.pixels;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, NotifierPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.pixels;
    argument.endStructure();
    return argument;
}

// The pixmaps nest as a list of structures, so this relies on the operators of NotifierPixmap
// above.
QDBusArgument &operator<<(QDBusArgument &argument, const NotifierToolTip &toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, NotifierToolTip &toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}

bool StatusNotifierItem::hostAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The connection is tested first because an unconnected bus has no interface object to ask.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcherService)) {
        return false;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    // Asked once at start, of a watcher already on the bus: a short wait at most.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    // An error or a timeout is not a ReplyMessage and counts as no host. The property comes
    // wrapped in a variant, which is opened before it is read as a bool.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

StatusNotifierItem::StatusNotifierItem(QMenu *menu, QObject *parent)
    : QObject(parent), m_serviceName(QStringLiteral("org.kde.StatusNotifierItem-%1-1")
                                         .arg(QCoreApplication::applicationPid())),
      m_watcher(new QDBusServiceWatcher(watcherService, QDBusConnection::sessionBus(),
                                        QDBusServiceWatcher::WatchForRegistration |
                                            QDBusServiceWatcher::WatchForUnregistration,
                                        this))
{
    // The types must be known to D-Bus before the object with properties of these types is
    // exported.
    qDBusRegisterMetaType<NotifierPixmap>();
    qDBusRegisterMetaType<QList<NotifierPixmap>>();
    qDBusRegisterMetaType<NotifierToolTip>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (menu) {
        m_menu = new MenuExporter(menu, menuObjectPath, this);
    }
    // Exported before the name is claimed and announced, so that a host reacting at once finds the
    // object in place.
    bus.registerObject(itemPath, this,
                       QDBusConnection::ExportScriptableSlots |
                           QDBusConnection::ExportScriptableSignals |
                           QDBusConnection::ExportAllProperties);
    bus.registerService(m_serviceName);
    // A new watcher knows nothing of items announced to an earlier one, and may have no host yet,
    // so both are settled afresh.
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        registerWithWatcher();
        askForHost();
    });
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { setState(false, m_hostRegistered); });
    // A host that ends while the watcher stays (a second bar beside the desktop's own, a bar
    // restarted by itself) is told by the watcher: by a signal of its own, or by the change of
    // the property that says whether any host is there, depending on the watcher.
    for (const char *signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
        bus.connect(watcherService, watcherPath, watcherService, QString::fromLatin1(signal), this,
                    SLOT(askForHost()));
    }
    // The signal carries arguments that the slot does not take; Qt drops them, and the slot asks
    // for the current value itself.
    bus.connect(watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), this, SLOT(askForHost()));
    // The reply is handled from the event loop, so the creator can still connect to
    // registeredChanged after construction.
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(itemPath);
    bus.unregisterService(m_serviceName);
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcherService, watcherPath, watcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    // Owned by the item, so a reply that comes after the item is gone calls nothing.
    auto *pending =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                // The host's half is read when the reply arrives, not when the call was sent, so
                // an answer to askForHost in between is kept.
                setState(!finished->isError(), m_hostRegistered);
            });
}

void StatusNotifierItem::askForHost()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    auto *pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                // A watcher without the property says nothing of its hosts: it had one when the
                // item was made.
                if (reply.isValid()) {
                    setState(m_registered, reply.value().variant().toBool());
                }
            });
}

void StatusNotifierItem::setState(bool registered, bool hostRegistered)
{
    // Taken before the fields change, as isRegistered() answers from the current state.
    const bool before = isRegistered();
    m_registered = registered;
    m_hostRegistered = hostRegistered;
    if (isRegistered() != before) {
        Q_EMIT registeredChanged(isRegistered());
    }
}

QString StatusNotifierItem::id() const
{
    return QStringLiteral("morvantide");
}

QString StatusNotifierItem::title() const
{
    return QStringLiteral("Morvantide");
}

// Nothing is compared here: each call converts every size and signals the hosts, so callers should
// set an icon only when it differs.
void StatusNotifierItem::setIcon(const QIcon &icon)
{
    m_icon = icon;
    m_pixmaps = toPixmaps(icon);
    Q_EMIT NewIcon();
}

void StatusNotifierItem::setToolTip(const QString &text)
{
    // Counts from 100 on share one text, so going from 100 to 101 sends nothing.
    if (text == m_toolTip) {
        return;
    }
    m_toolTip = text;
    Q_EMIT NewToolTip();
}

NotifierToolTip StatusNotifierItem::toolTipProperty() const
{
    return {QString(), {}, m_toolTip, QString()};
}

QDBusObjectPath StatusNotifierItem::menuPath() const
{
    // A D-Bus object path cannot be empty, so an item without a menu still has to name one.
    return QDBusObjectPath(m_menu ? menuObjectPath : QStringLiteral("/NO_DBUSMENU"));
}

void StatusNotifierItem::Activate(int x, int y)
{
    Q_EMIT activated(clickPoint(x, y));
}

void StatusNotifierItem::SecondaryActivate(int x, int y)
{
    // Handled just as Activate, so either kind of click reaches the same receivers.
    Q_EMIT activated(clickPoint(x, y));
}

void StatusNotifierItem::ContextMenu(int x, int y)
{
    Q_EMIT contextMenuRequested(clickPoint(x, y));
}

void StatusNotifierItem::Scroll(int delta, const QString &orientation)
{
    Q_UNUSED(delta);
    Q_UNUSED(orientation);
}
