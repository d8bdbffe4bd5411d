#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>

class FeedStore;
class OverlayController;
class TrayPopup;
class QAction;
class QMenu;
class TrayIcon;
class FeedViewFactory;

//! The bolt in the system tray with the number of unseen stories, and the feed in a popup under
//! it. A click on the icon (or the global hotkey) opens the popup, or closes it when it shows;
//! opening and closing it mark the feed as seen. When no tray can show the icon, the floating
//! panel comes forward instead, so the feed is always within reach.
class StatusController : public QObject
{
    Q_OBJECT

public:
    //! The icon is in the tray once this returns, where a tray is.
    //! views builds the popup's feed view.
    StatusController(FeedStore *store, OverlayController *overlay, const FeedViewFactory *views,
                     QObject *parent = nullptr);
    ~StatusController() override;

    //! What sits beside the bolt for unseen stories: nothing for none (or a count below zero), a
    //! space and the count for 1 to 99, a space and "99+" from 100 on.
    static QString title(int unseen);
    //! The icon's tooltip: the application's name, and for unseen stories a dash and the count
    //! as the title has it, in words: "Morvantide — 2 new stories", "Morvantide — 1 new story",
    //! "Morvantide — 99+ new stories".
    static QString toolTip(int unseen);

    //! Opens the feed: the popup under the icon when the icon can be seen (marking the feed
    //! seen), else the floating panel, brought forward (the unseen count stays).
    void show();
    //! What a click on the icon, the global hotkey and --toggle do: closes the popup when it
    //! shows (without an icon in sight, the floating panel when it shows in front), and
    //! otherwise opens the feed.
    void toggle();
    //! Whether the tray shows the icon on some screen.
    bool iconVisible() const;
    //! Whether the floating panel shows in front of other windows.
    bool panelInFront() const;

    bool isPopupShown() const;
    //! The popup. It is built a moment after the icon shows (PrebuildDelayMs), so that the
    //! icon does not wait for the feed view and the first opening does not build it; or when it
    //! is first wanted, if that comes sooner.
    TrayPopup *popup();
    static constexpr int PrebuildDelayMs = 1000;
    TrayIcon *item() const { return m_item; }
    //! The icon's own menu: "Open Morvantide", "Show the floating feed" (checked while the panel
    //! shows) and "Quit Morvantide". Trays open it on a right click; some open it on any click
    //! and call the icon's action only on a double click, so it also leads to the feed.
    QMenu *menu() const { return m_menu.get(); }

Q_SIGNALS:
    //! The popup is about to open, and to be built first when it has not been yet.
    void popupOpening();

private:
    //! A click on the icon, at a point on the screen (a null point when the tray did not tell).
    void clicked(QPoint at);
    void buildMenu();
    //! The tray asks for the icon's menu, for a click at a point (null when not told).
    void showMenu(QPoint at);
    void updateLabel();
    void popupDidClose();
    //! Where the popup hangs: the icon where the tray tells, else where the icon was last
    //! clicked, else nothing (the usable area's corner).
    QRect anchor() const;

public:
    //! What a click at a point on a screen says of the icon's place. Trays are bars along an
    //! edge with their icons centred across them: a click near the top or bottom edge stands for
    //! an icon reaching from that edge to as far again beyond the click, so that the popup
    //! clears the bar; elsewhere it is the point itself.
    static QRect clickAnchor(const QPoint &at, const QRect &screen);
    //! Where a tray's click at a point puts the popup: clickAnchor on the screen the point is
    //! on, or nothing when the point cannot be the click's place on the screen (some hosts send
    //! the click's place inside the icon, or a made-up one): off every screen, inside an icon's
    //! size from the screen's corner, or away from the bar (from the screen's edges, or from
    //! the band the bar leaves out of the usable area where that tells).
    //! usable: the usable area of each screen, in the same order.
    //! pointer: where the pointer is, where the window system tells that wherever it is (X11):
    //! a place by the pointer is the click's, in the screen's corner too.
    static std::optional<QRect> clickPlace(const QPoint &at, const QList<QRect> &screens,
                                           const QList<QRect> &usable,
                                           const std::optional<QPoint> &pointer = std::nullopt);
    //! Where the popup hangs when the icon's place is not known: at the top-right corner of the
    //! usable area (a null rectangle), or at its bottom-right corner where the bar is along the
    //! bottom of the screen only.
    static QRect cornerAnchor(const QRect &screen, const QRect &usable);
    //! Where the icon's menu of size menu opens for a click whose place is anchor (a null
    //! rectangle when unknown): its left edge at the click, 4 below the icon (4 above it where
    //! the bar is in the lower half of the screen), kept within the usable area; for an unknown
    //! place, at the usable area's top-right corner, as the popup.
    static QPoint menuOrigin(const QRect &anchor, const QSize &menu, const QRect &screen,
                             const QRect &usable);

    FeedStore *m_store;
    OverlayController *m_overlay;
    const FeedViewFactory *m_views;
    TrayIcon *m_item;
    std::unique_ptr<QMenu> m_menu;
    QAction *m_showPanel = nullptr;
    TrayPopup *m_popup = nullptr;
    QRect m_lastClick;
    //! The popup opens for a click on the icon (not for the keyboard).
    bool m_byClick = false;
    QString m_shownTitle;
};
