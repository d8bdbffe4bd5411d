#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

//! Hears when an XEmbed tray comes or goes, from the X server's own events, without asking it
//! again and again: a tray that starts takes the screen's _NET_SYSTEM_TRAY_S0 selection and
//! announces itself with a MANAGER client message on the root window; one that ends destroys
//! the window that holds the selection. Does nothing off X11.
class TrayManagerWatcher : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit TrayManagerWatcher(QObject *parent = nullptr);
    ~TrayManagerWatcher() override;

    //! Whether a tray held the selection when last heard of.
    bool trayPresent() const { return m_owner != 0; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    //! A tray has come, or the one there has gone.
    void changed();

private:
    //! Follows window, the selection's new owner (0 for none), for its end.
    void follow(uint32_t window);

    uint32_t m_selection = 0;
    uint32_t m_manager = 0;
    uint32_t m_owner = 0;
};
