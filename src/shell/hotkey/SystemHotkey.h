#pragma once

#include "Hotkey.h"

#include <QDBusConnection>
#include <QObject>
#include <memory>

class Clock;
class PortalHotkey;
class X11Hotkey;

//! The hotkey the session can give. In a Wayland session whose desktop portal offers global
//! shortcuts, the portal's shortcut; otherwise, or when the user declines it or the portal
//! fails, the X11 grab (through XWayland it works while one of our windows has the focus).
//! The choice is made once, on the first registration, without a word to the user either way.
//! The portal's trigger, in the desktop's words, becomes the views' hotkey label. Where neither
//! way gives a combination that works from any application (no portal, and XWayland's grab
//! only reaches X11 windows), the views are told to show how to bind "morvantide --toggle".
class SystemHotkey : public QObject, public Hotkey
{
    Q_OBJECT

public:
    enum class Way {
        Undecided, //!< nothing registered yet, or the portal's answer is pending
        Portal,    //!< the portal bound the shortcut
        X11,       //!< the X11 grab holds the combination
        None,      //!< neither could give it
    };
    Q_ENUM(Way)

    //! The clock times the waits for the portal; it outlives the hotkey.
    SystemHotkey(QDBusConnection bus, bool wayland, Clock &clock, QObject *parent = nullptr);
    ~SystemHotkey() override;

    //! Takes the action; the first call chooses the way and registers. True unless every way
    //! has refused (also while the portal's answer is pending).
    bool registerAction(Action action) override;
    void unregister() override;
    bool isRegistered() const override;

    Way way() const { return m_way; }
    //! The portal's hotkey once the portal was chosen, else null.
    PortalHotkey *portal() const { return m_portal; }

Q_SIGNALS:
    void wayChosen(SystemHotkey::Way way);

private:
    void choose(bool portalOffered);
    void useX11();
    void setWay(Way way);
    void run();

    QDBusConnection m_bus;
    bool m_wayland;
    Clock *m_clock;
    bool m_choosing = false;
    Way m_way = Way::Undecided;
    PortalHotkey *m_portal = nullptr;
    std::unique_ptr<X11Hotkey> m_x11;
    Action m_action;
};

//! The hotkey for this session, as the application uses it: the portal's shortcut in a
//! Wayland session (WAYLAND_DISPLAY set) where the portal offers it, else the X11 grab.
std::unique_ptr<Hotkey> makeSystemHotkey(Clock &clock);
