#pragma once

#include "Hotkey.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <cstdint>

struct xcb_connection_t;

//! The hotkey on X11: passive key grabs of Control+Alt+space on the root window, one for each
//! state of NumLock and CapsLock (the X server matches modifiers exactly, so a lit lock would
//! otherwise swallow the combination). The presses arrive through the application's own X
//! connection and are read by a native event filter, which queues the action to the event loop.
//! Needs the xcb platform; under any other platform registration fails.
class X11Hotkey : public QObject, public Hotkey, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit X11Hotkey(QObject *parent = nullptr);
    ~X11Hotkey() override;

    bool registerAction(Action action) override;
    void unregister() override;
    bool isRegistered() const override { return !m_grabs.isEmpty(); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    //! The modifier states grabbed: Control+Alt alone and with NumLock (Mod2), CapsLock (Lock)
    //! or both.
    static QList<std::uint16_t> grabbedModifiers();

private:
    struct Grab
    {
        std::uint32_t root;
        std::uint8_t keycode;
        std::uint16_t modifiers;
    };

    void release(xcb_connection_t *connection);
    void handlePress();

    QList<Grab> m_grabs;
    Action m_action;
};
