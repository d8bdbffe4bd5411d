#pragma once

#include "service/Clock.h"

#include <QDBusConnection>
#include <QNetworkInformation>
#include <QObject>

//! Tells when what the feed shows has likely gone stale while nobody polled: the computer woke
//! from sleep (the login manager's PrepareForSleep(false) on the system bus), the wall clock was
//! set, or the network came back online. The feed store's poll loop takes it as its cue to poll
//! now.
class WakeWatcher : public QObject
{
    Q_OBJECT

public:
    //! Listens on systemBus for the login manager, to clock for changes of the wall clock, and
    //! to the process's network information, loading its default backend when none is loaded
    //! yet (none there: the network is not watched).
    WakeWatcher(const QDBusConnection &systemBus, Clock *clock, QObject *parent = nullptr);

    //! The login manager's bus name, object and interface.
    static QString loginManagerService();
    static QString loginManagerPath();
    static QString loginManagerInterface();

Q_SIGNALS:
    //! The computer woke, the clock was set or the network came back.
    void woke();

private Q_SLOTS:
    void handlePrepareForSleep(bool sleeping);

private:
    void handleReachability(QNetworkInformation::Reachability reachability);

    Alarm m_wallClockSet;
    QNetworkInformation::Reachability m_reachability = QNetworkInformation::Reachability::Unknown;
};
