#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QVariantMap>

//! Looks at the notification server (dunst) that tests/support/with-session-bus.sh starts with
//! WITH_NOTIFICATIONS=1, through the server's own control interface, as its command-line tool
//! does.
class NotificationServerProbe
{
public:
    struct Shown
    {
        int id = 0;
        QString summary;
        QString body;
        QString appName;
        //! The file of the icon the server found for it (empty: it shows none).
        QString iconPath;
    };

    explicit NotificationServerProbe(QDBusConnection bus = QDBusConnection::sessionBus());

    //! Whether the wrapper started a server for this run.
    static bool serverExpected();

    //! How many alerts are on screen now.
    int displayed() const;
    //! Closes everything on screen and returns the alerts closed since the last call, newest
    //! first.
    QList<Shown> closeAll();
    //! Invokes the default action of the alert at position (0: the top one).
    void invokeAction(uint position = 0) const;

private:
    QDBusConnection m_bus;
    qsizetype m_taken = 0;
};
