#include "WakeWatcher.h"

WakeWatcher::WakeWatcher(const QDBusConnection &systemBus, Clock *clock, QObject *parent)
    : QObject(parent)
{
    // The login manager tells of a sleep twice: true as it begins, false once the computer is
    // awake again. Only the second is a cue. Matched by the name's owner: nobody else on the
    // bus can speak for it.
    // Without a system bus (or a login manager on it) a wake is still seen by the wall clock.
    QDBusConnection bus = systemBus;
    bus.connect(loginManagerService(), loginManagerPath(), loginManagerInterface(),
                QStringLiteral("PrepareForSleep"), this, SLOT(handlePrepareForSleep(bool)));

    // After a sleep the wall clock is set too, also where no login manager tells of it.
    clock->watchWallClock(&m_wallClockSet);
    connect(&m_wallClockSet, &Alarm::rang, this, &WakeWatcher::woke);

    // The process's one network information; without a backend here (no NetworkManager on the
    // system bus) the network's return is not watched, and the next pass finds it.
    if (!QNetworkInformation::instance()) {
        QNetworkInformation::loadDefaultBackend();
    }
    if (QNetworkInformation *network = QNetworkInformation::instance()) {
        m_reachability = network->reachability();
        connect(network, &QNetworkInformation::reachabilityChanged, this,
                &WakeWatcher::handleReachability);
    }
}

QString WakeWatcher::loginManagerService()
{
    return QStringLiteral("org.freedesktop.login1");
}

QString WakeWatcher::loginManagerPath()
{
    return QStringLiteral("/org/freedesktop/login1");
}

QString WakeWatcher::loginManagerInterface()
{
    return QStringLiteral("org.freedesktop.login1.Manager");
}

void WakeWatcher::handlePrepareForSleep(bool sleeping)
{
    if (sleeping) {
        return;
    }
    Q_EMIT woke();
}

void WakeWatcher::handleReachability(QNetworkInformation::Reachability reachability)
{
    // Back online after being anything else (disconnected, local only, unknown while
    // connecting); a change between the others is no cue.
    const bool back = reachability == QNetworkInformation::Reachability::Online &&
                      m_reachability != QNetworkInformation::Reachability::Online;
    m_reachability = reachability;
    if (back) {
        Q_EMIT woke();
    }
}
