/*
 * Chooses between a portal shortcut and an X11 grab and forwards registration to the one chosen.
 * Both backends receive a lambda that calls run(), which looks up the current action at each
 * press. Under Wayland the choice spans several event loop turns: registerAction() starts the
 * query, choose() takes the answer, and the portal's bound or refused signal settles the way
 * through setWay().
 */
#include "SystemHotkey.h"

#include "PortalHotkey.h"
#include "X11Hotkey.h"
#include "views/controls/HotkeyLabel.h"

SystemHotkey::SystemHotkey(QDBusConnection bus, bool wayland, Clock &clock, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_wayland(wayland), m_clock(&clock)
{}

SystemHotkey::~SystemHotkey() = default;

bool SystemHotkey::registerAction(Action action)
{
    m_action = std::move(action);
    switch (m_way) {
    case Way::Portal:
        return m_portal->registerAction([this] { run(); });
    case Way::X11:
    case Way::None:
        // After None this tries the grab again, since another client may have released the
        // combination meanwhile.
        useX11();
        return m_way == Way::X11;
    case Way::Undecided:
        break;
    }
    // While the query is pending, a further call only replaces the action.
    if (!m_choosing) {
        m_choosing = true;
        if (m_wayland) {
            QCoro::connect(PortalHotkey::isOffered(m_bus), this,
                           [this](bool offered) { choose(offered); });
        } else {
            choose(false);
        }
    }
    // Without Wayland, choose() has already run here, so this is the grab's real result; with a
    // query pending, Undecided gives true.
    return m_way != Way::None;
}

void SystemHotkey::unregister()
{
    m_action = nullptr;
    if (m_portal) {
        m_portal->unregister();
    }
    if (m_x11) {
        m_x11->unregister();
    }
}

bool SystemHotkey::isRegistered() const
{
    switch (m_way) {
    case Way::Portal:
        return m_portal->isRegistered();
    case Way::X11:
        return m_x11->isRegistered();
    case Way::Undecided:
    case Way::None:
        break;
    }
    return false;
}

void SystemHotkey::choose(bool portalOffered)
{
    m_choosing = false;
    // The way stays Undecided, so a later registration asks the portal again.
    if (!m_action) {
        // Given back before the choice was made.
        return;
    }
    if (!portalOffered) {
        useX11();
        return;
    }
    m_portal = new PortalHotkey(m_bus, *m_clock, this);
    // The trigger the portal reports keeps the desktop's own words.
    connect(m_portal, &PortalHotkey::bound, this, [this] {
        // Set before setWay(), so that receivers of wayChosen find the new description in place.
        HotkeyLabel::instance()->setDescription(m_portal->trigger());
        setWay(Way::Portal);
    });
    connect(m_portal, &PortalHotkey::triggerChanged, this, [this](const QString &trigger) {
        if (m_way == Way::Portal) {
            HotkeyLabel::instance()->setDescription(trigger);
        }
    });
    connect(m_portal, &PortalHotkey::refused, this, [this] {
        // A refusal arriving after unregister() must not grab the keys.
        if (m_action) {
            useX11();
        }
    });
    m_portal->registerAction([this] { run(); });
}

void SystemHotkey::useX11()
{
    if (!m_x11) {
        m_x11 = std::make_unique<X11Hotkey>();
    }
    setWay(m_x11->registerAction([this] { run(); }) ? Way::X11 : Way::None);
}

void SystemHotkey::setWay(Way way)
{
    // Registering again with the same outcome emits nothing.
    if (way != m_way) {
        m_way = way;
        // Through XWayland a grab works only while an X11 window has the focus: not a shortcut
        // to promise.
        HotkeyLabel::instance()->setAvailable(way == Way::Portal ||
                                              (way == Way::X11 && !m_wayland));
        Q_EMIT wayChosen(way);
    }
}

void SystemHotkey::run()
{
    if (m_action) {
        // A copy: the action may replace or clear itself.
        const Action action = m_action;
        action();
    }
}

std::unique_ptr<Hotkey> makeSystemHotkey(Clock &clock)
{
    // A WAYLAND_DISPLAY that is set but empty counts as no Wayland.
    return std::make_unique<SystemHotkey>(QDBusConnection::sessionBus(),
                                          !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"), clock);
}
