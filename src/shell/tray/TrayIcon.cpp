#include "TrayIcon.h"

#include "shell/tray/StatusNotifierItem.h"
#include "shell/tray/TrayIconGeometry.h"
#include "shell/tray/TrayManagerWatcher.h"
#include "views/look/AccessibleRoles.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace {

// Under a Wayland compositor an X11 client sees the pointer only while it is over one of its
// windows: elsewhere the position is stale and says nothing about a click on a tray.
bool pointerIsReliable()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

TrayIcon::TrayIcon(QMenu *menu, QObject *parent) : QObject(parent)
{
    if (StatusNotifierItem::hostAvailable()) {
        m_notifierItem = new StatusNotifierItem(menu, this);
        connect(m_notifierItem, &StatusNotifierItem::activated, this, [this](QPoint at) {
            if (at.isNull() && pointerIsReliable()) {
                at = QCursor::pos();
            }
            Q_EMIT activated(at);
        });
        connect(m_notifierItem, &StatusNotifierItem::contextMenuRequested, this,
                &TrayIcon::menuRequested);
        connect(m_notifierItem, &StatusNotifierItem::registeredChanged, this,
                &TrayIcon::placeChanged);
        return;
    }
    // The window docked into the tray is the icon to window lists and screen readers: it is
    // named after the application. The toolkit leaves it untitled (window lists then show no
    // name, screen readers read nothing), and makes it only when a tray is there to take it,
    // again each time a tray comes back: it is named whenever one shows.
    qApp->installEventFilter(this);
    // A button to a screen reader, as the icon is to the user.
    AccessibleRoles::set("QSystemTrayIconSys", QAccessible::Button);
    m_docked = new QSystemTrayIcon(this);
    m_docked->setContextMenu(menu);
    m_trayManager = new TrayManagerWatcher(this);
    // The toolkit hears of the tray from the same event and docks the icon anew (or drops it)
    // as it handles it, after this watcher: the icon is looked at once that is done.
    connect(m_trayManager, &TrayManagerWatcher::changed, this,
            [this] { QTimer::singleShot(0, this, &TrayIcon::placeChanged); });
    connect(m_docked, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    Q_EMIT activated(pointerIsReliable() ? QCursor::pos() : QPoint());
                }
            });
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::setIcon(const QIcon &icon)
{
    if (m_notifierItem) {
        m_notifierItem->setIcon(icon);
    } else {
        m_docked->setIcon(icon);
    }
}

QIcon TrayIcon::icon() const
{
    return m_notifierItem ? m_notifierItem->icon() : m_docked->icon();
}

void TrayIcon::setToolTip(const QString &text)
{
    if (m_notifierItem) {
        m_notifierItem->setToolTip(text);
    } else {
        m_docked->setToolTip(text);
    }
}

QString TrayIcon::toolTip() const
{
    return m_notifierItem ? m_notifierItem->toolTip() : m_docked->toolTip();
}

void TrayIcon::show()
{
    m_shown = true;
    if (m_docked) {
        m_docked->show();
    }
}

bool TrayIcon::isVisible() const
{
    if (m_notifierItem) {
        return m_shown && m_notifierItem->isRegistered();
    }
    return m_docked->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

std::optional<QRect> TrayIcon::geometry() const
{
    return m_docked ? trayIconGeometry(m_docked) : std::nullopt;
}

bool TrayIcon::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide || type == QEvent::Move) &&
        isDockedWindow(watched)) {
        if (type == QEvent::Show) {
            auto *window = static_cast<QWidget *>(watched);
            window->setWindowTitle(QStringLiteral("Morvantide"));
            window->setAccessibleName(QStringLiteral("Morvantide"));
        }
        // The tray took the icon in, let it go or moved it.
        QTimer::singleShot(0, this, &TrayIcon::placeChanged);
    }
    return QObject::eventFilter(watched, event);
}
