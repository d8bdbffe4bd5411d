#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

//! A notification server (dunst) that a test starts, stops and replaces itself, on the display
//! and the private bus of tests/support/with-session-bus.sh (WITH_X=1, without
//! WITH_NOTIFICATIONS). Its markup setting decides whether it says it reads body markup.
class NotificationServer
{
public:
    enum class Markup { Full, None };

    //! Starts the server and waits until it owns org.freedesktop.Notifications.
    explicit NotificationServer(Markup markup);
    ~NotificationServer();
    NotificationServer(const NotificationServer &) = delete;
    NotificationServer &operator=(const NotificationServer &) = delete;

    //! Whether it took the notifications' name.
    bool isServing() const { return !m_owner.isEmpty(); }
    //! Its unique name on the bus while it serves.
    QString owner() const { return m_owner; }
    //! Ends it and waits until the notifications' name has no owner.
    void stop();

    //! The owner of org.freedesktop.Notifications now, empty for none.
    static QString currentOwner();

private:
    QTemporaryDir m_config;
    QProcess m_process;
    QString m_owner;
};
