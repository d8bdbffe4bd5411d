#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <optional>

class QMenu;
class QSystemTrayIcon;
class StatusNotifierItem;
class TrayManagerWatcher;

//! The icon in the system tray, whichever way the tray hosts it: as a StatusNotifierItem of our
//! own where a host watches for such items on the session bus (the host then tells where a
//! click was), else as the toolkit's icon, which docks into an XEmbed tray (whose place on the
//! screen the X server tells). The choice is made once, at start.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    //! menu is the icon's menu (kept by the caller, living as long as the icon).
    explicit TrayIcon(QMenu *menu, QObject *parent = nullptr);
    ~TrayIcon() override;

    void setIcon(const QIcon &icon);
    QIcon icon() const;
    void setToolTip(const QString &text);
    QString toolTip() const;
    void show();
    //! Shown, and a tray is there to show it.
    bool isVisible() const;
    //! Where the tray shows the icon on the screen, where the tray lets that be known.
    std::optional<QRect> geometry() const;
    //! The StatusNotifierItem, when the icon is one.
    StatusNotifierItem *notifierItem() const { return m_notifierItem; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    //! A click on the icon (or the tray's own way of choosing it): where it was on the screen,
    //! or a null point when that is not known.
    void activated(QPoint at);
    //! The tray may show the icon otherwise than before: a tray came or went, took the icon in
    //! or moved it. Heard from the tray's own events (the XEmbed tray's selection, the docked
    //! window's showing and moving, the watcher's signals), so nobody need look again and again.
    void placeChanged();
    //! The tray asks the application to show the icon's menu itself (hosts that draw no menus),
    //! for a click at a point on the screen (a null point when not told).
    void menuRequested(QPoint at);

private:
    QSystemTrayIcon *m_docked = nullptr;
    StatusNotifierItem *m_notifierItem = nullptr;
    TrayManagerWatcher *m_trayManager = nullptr;
    bool m_shown = false;
};
