#include "StatusController.h"

#include "feed/FeedStore.h"
#include "shell/DesktopArea.h"
#include "shell/panel/OverlayController.h"
#include "shell/panel/OverlayPanel.h"
#include "shell/tray/StatusIcon.h"
#include "shell/tray/TrayIcon.h"
#include "shell/tray/TrayIconGeometry.h"
#include "shell/tray/TrayPopup.h"
#include "views/FeedView.h"
#include "views/SharedChoices.h"
#include "views/look/MenuPalette.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>

namespace {

// A click that closed the popup may still reach the icon (a tray that hands clicks on): within
// this time after closing, a click on the icon only closes.
constexpr qint64 closingClickMs = 300;

// How far from a screen's edge a click may be and still be on a bar along that edge.
constexpr int barReach = 48;

// The largest icon a tray draws: a click reported closer than this to a screen's top-left
// corner on both axes is the click's place inside the icon, not on the screen.
constexpr int iconReach = 48;

// Under a Wayland compositor an X11 client sees the pointer only while it is over one of its
// windows: elsewhere the position is stale.
std::optional<QPoint> reliablePointer()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return QCursor::pos();
    }
    return std::nullopt;
}

//! Where a click told by a tray host can be: each screen and the part of it its bars leave.
struct ScreenAreas
{
    QList<QRect> screens;
    QList<QRect> usable;
};

ScreenAreas screenAreas()
{
    ScreenAreas areas;
    for (const QScreen *screen : QGuiApplication::screens()) {
        areas.screens.append(screen->geometry());
        areas.usable.append(DesktopArea::usable(screen));
    }
    return areas;
}

} // namespace

StatusController::StatusController(FeedStore *store, OverlayController *overlay,
                                   const FeedViewFactory *views, QObject *parent)
    : QObject(parent), m_store(store), m_overlay(overlay), m_views(views)
{
    // Panels show the icon's title and read it out to screen readers; a tray takes it from the
    // application's name, so the name is the product's before the icon is made. (Settings and
    // keyring items are named explicitly and do not follow it.) No display name is set: the
    // toolkit would append it to every window's title ("Morvantide updates — Morvantide").
    QCoreApplication::setApplicationName(QStringLiteral("Morvantide"));
    buildMenu();
    m_item = new TrayIcon(m_menu.get(), this);
    connect(m_item, &TrayIcon::activated, this, &StatusController::clicked);
    connect(m_item, &TrayIcon::menuRequested, this, &StatusController::showMenu);
    // The label follows every change of the count, as it happens.
    connect(m_store, &FeedStore::unseenChanged, this, &StatusController::updateLabel);
    updateLabel();
    m_item->show();
    // The tray docks the icon as soon as its request arrives; the start's first network and
    // keyring work would otherwise go before it.
    flushToDisplay();
    QTimer::singleShot(PrebuildDelayMs, this, [this] { popup(); });
    // Whether a tray shows the icon decides where the settings menu is; a tray may come, go or
    // take the icon late, and the icon hears of each.
    connect(m_item, &TrayIcon::placeChanged, this,
            [this] { SharedChoices::instance()->setIconShown(iconVisible()); });
    QTimer::singleShot(0, this, [this] { SharedChoices::instance()->setIconShown(iconVisible()); });
}

StatusController::~StatusController()
{
    delete m_popup;
}

void StatusController::buildMenu()
{
    m_menu = std::make_unique<QMenu>();
    // Where the app draws it itself (hosts that draw no menus, XEmbed trays), it is one of the
    // app's own dark menus.
    useMenuLook(m_menu.get());
    connect(m_menu->addAction(QStringLiteral("Open Morvantide")), &QAction::triggered, this,
            &StatusController::show);
    m_showPanel = m_menu->addAction(QStringLiteral("Show the floating feed"));
    m_showPanel->setCheckable(true);
    m_showPanel->setChecked(m_overlay->isVisible());
    connect(m_showPanel, &QAction::triggered, this, [this](bool on) {
        if (on) {
            m_overlay->show();
        } else {
            m_overlay->hide();
        }
    });
    connect(m_overlay, &PanelSwitch::visibleChanged, m_showPanel,
            [this] { m_showPanel->setChecked(m_overlay->isVisible()); });
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Quit Morvantide")), &QAction::triggered, this,
            [] { QCoreApplication::quit(); });
}

void StatusController::showMenu(QPoint at)
{
    const std::optional<QPoint> pointer = reliablePointer();
    if (at.isNull() && pointer) {
        at = *pointer;
    }
    QRect anchor;
    if (!at.isNull()) {
        const ScreenAreas areas = screenAreas();
        anchor = clickPlace(at, areas.screens, areas.usable, pointer).value_or(QRect());
    }
    const QScreen *screen = anchor.isNull() ? QGuiApplication::primaryScreen()
                                            : QGuiApplication::screenAt(anchor.center());
    if (screen == nullptr) {
        return;
    }
    m_menu->ensurePolished();
    m_menu->popup(
        menuOrigin(anchor, m_menu->sizeHint(), screen->geometry(), DesktopArea::usable(screen)));
}

QPoint StatusController::menuOrigin(const QRect &anchor, const QSize &menu, const QRect &screen,
                                    const QRect &usable)
{
    // The popup's own margin and gap.
    constexpr int margin = TrayPopup::Margin;
    constexpr int gap = TrayPopup::Gap;
    const auto keepInside = [&](int x, int y) {
        x = std::max(usable.left(), std::min(x, usable.right() + 1 - menu.width()));
        y = std::max(usable.top(), std::min(y, usable.bottom() + 1 - menu.height()));
        return QPoint(x, y);
    };
    if (anchor.isNull()) {
        return keepInside(usable.right() + 1 - margin - menu.width(), usable.top() + margin);
    }
    const bool lowerHalf = anchor.center().y() > screen.center().y();
    const int y = lowerHalf ? anchor.top() - gap - menu.height() : anchor.bottom() + 1 + gap;
    return keepInside(anchor.center().x(), y);
}

QString StatusController::title(int unseen)
{
    if (unseen <= 0) {
        return {};
    }
    if (unseen >= 100) {
        return QStringLiteral(" 99+");
    }
    return QLatin1Char(' ') + QString::number(unseen);
}

QString StatusController::toolTip(int unseen)
{
    const QString name = QStringLiteral("Morvantide");
    if (unseen <= 0) {
        return name;
    }
    // The count as the icon shows it ("99+" from 100 on), in words for whoever reads it out.
    return name + QStringLiteral(" — ") + title(unseen).trimmed() +
           (unseen == 1 ? QStringLiteral(" new story") : QStringLiteral(" new stories"));
}

void StatusController::updateLabel()
{
    const int unseen = m_store->unseen();
    const QString shown = title(unseen);
    if (shown != m_shownTitle || m_item->icon().isNull()) {
        m_shownTitle = shown;
        m_item->setIcon(StatusIcon::icon(shown.trimmed()));
    }
    // While the popup shows, the stories that arrive are in front of the user, who would read
    // them as unseen in a tooltip over the icon; closing the popup marks them seen.
    m_item->setToolTip(toolTip(isPopupShown() ? 0 : unseen));
}

void StatusController::clicked(QPoint at)
{
    if (m_popup && !isPopupShown()) {
        const qint64 sinceClosed = m_popup->msecsSinceClosed();
        if (sinceClosed >= 0 && sinceClosed < closingClickMs) {
            return;
        }
    }
    if (!at.isNull()) {
        // A place that cannot be the click's is no place at all: the corner at the bar's side,
        // also for later openings without a click.
        const ScreenAreas areas = screenAreas();
        m_lastClick =
            clickPlace(at, areas.screens, areas.usable, reliablePointer()).value_or(QRect());
    }
    m_byClick = true;
    toggle();
    m_byClick = false;
}

void StatusController::toggle()
{
    if (isPopupShown()) {
        m_popup->dismiss();
    } else if (!iconVisible() && panelInFront()) {
        // Without a tray the floating panel is the feed: the toggle closes it too, once it is
        // in front (a panel behind other windows comes forward first).
        m_overlay->hide();
    } else {
        show();
    }
}

void StatusController::show()
{
    if (iconVisible()) {
        Q_EMIT popupOpening();
        // Opened from the keyboard, the focus shows where it is at once.
        popup()->showAt(anchor(), m_byClick ? Qt::PopupFocusReason : Qt::ShortcutFocusReason);
        m_store->markSeen();
        return;
    }
    m_overlay->show();
    if (OverlayPanel *panel = m_overlay->panel()) {
        // Opened from the keyboard: it takes the keyboard, the focus on the top story (or the
        // form's field), which a screen reader hears of as the window activates.
        if (auto *view = qobject_cast<FeedView *>(panel->content())) {
            view->focusFirst(Qt::ShortcutFocusReason);
        }
        panel->activate();
    }
}

bool StatusController::panelInFront() const
{
    const OverlayPanel *panel = m_overlay->isVisible() ? m_overlay->panel() : nullptr;
    // A panel no window manager handles is above every window whenever it shows.
    return panel != nullptr && (panel->isActiveWindow() ||
                                panel->windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
}

bool StatusController::iconVisible() const
{
    if (!m_item->isVisible()) {
        return false;
    }
    const std::optional<QRect> geometry = m_item->geometry();
    if (!geometry) {
        // A tray that keeps the icon's place to itself: it shows the icon where it has room.
        return true;
    }
    const QList<QScreen *> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [&](const QScreen *screen) {
        return screen->geometry().intersects(*geometry);
    });
}

bool StatusController::isPopupShown() const
{
    return m_popup && m_popup->isVisible();
}

TrayPopup *StatusController::popup()
{
    if (!m_popup) {
        m_popup = new TrayPopup(*m_views, m_overlay);
        connect(m_popup, &TrayPopup::closed, this, &StatusController::popupDidClose);
    }
    return m_popup;
}

QRect StatusController::anchor() const
{
    const QRect known = m_item->geometry().value_or(m_lastClick);
    if (!known.isNull()) {
        return known;
    }
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? cornerAnchor(screen->geometry(), DesktopArea::usable(screen)) : QRect();
}

std::optional<QRect> StatusController::clickPlace(const QPoint &at, const QList<QRect> &screens,
                                                  const QList<QRect> &usable,
                                                  const std::optional<QPoint> &pointer)
{
    const bool byThePointer = pointer && (at - *pointer).manhattanLength() < iconReach;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const QRect &screen = screens.at(i);
        if (!screen.contains(at)) {
            continue;
        }
        const QPoint inside = at - screen.topLeft();
        if (inside.x() < iconReach && inside.y() < iconReach && !byThePointer) {
            return std::nullopt;
        }
        const QRect area = usable.value(i, screen);
        // The bands along the edges that the usable area leaves out: the bars, where it tells.
        const QList<QRect> bands = {
            QRect(screen.topLeft(), QPoint(screen.right(), area.top() - 1)),
            QRect(QPoint(screen.left(), area.bottom() + 1), screen.bottomRight()),
            QRect(screen.topLeft(), QPoint(area.left() - 1, screen.bottom())),
            QRect(QPoint(area.right() + 1, screen.top()), screen.bottomRight())};
        bool anyBand = false;
        bool onBand = false;
        for (const QRect &band : bands) {
            if (band.isValid()) {
                anyBand = true;
                // A little beside the band too: a bar's shadow or a rounding of its height.
                onBand = onBand || band.adjusted(-4, -4, 4, 4).contains(at);
            }
        }
        const bool nearEdge = inside.y() < barReach || screen.bottom() - at.y() < barReach ||
                              inside.x() < barReach || screen.right() - at.x() < barReach;
        if (anyBand ? !onBand : !nearEdge) {
            return std::nullopt;
        }
        return clickAnchor(at, screen);
    }
    return std::nullopt;
}

QRect StatusController::cornerAnchor(const QRect &screen, const QRect &usable)
{
    const bool barAtTop = usable.top() > screen.top();
    const bool barAtBottom = usable.bottom() < screen.bottom();
    if (barAtBottom && !barAtTop) {
        // Standing on the bar at the right end, as an icon there would have it.
        return QRect(QPoint(usable.right(), usable.bottom() + 1), screen.bottomRight());
    }
    return {};
}

QRect StatusController::clickAnchor(const QPoint &at, const QRect &screen)
{
    const int fromTop = at.y() - screen.top();
    const int fromBottom = screen.bottom() - at.y();
    if (fromTop >= 0 && fromTop < barReach && fromTop <= fromBottom) {
        return QRect(at.x(), screen.top(), 1, 2 * fromTop + 1);
    }
    if (fromBottom >= 0 && fromBottom < barReach) {
        return QRect(at.x(), at.y() - fromBottom, 1, 2 * fromBottom + 1);
    }
    return QRect(at, QSize(1, 1));
}

void StatusController::popupDidClose()
{
    // Whatever arrived while the popup was open counts as seen once it closes.
    m_store->markSeen();
}
