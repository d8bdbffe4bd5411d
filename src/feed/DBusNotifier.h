#pragma once

#include "Notifier.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QStringList>
#include <optional>

//! Desktop alerts through the org.freedesktop.Notifications service of the session bus.
//!
//! Every call is asynchronous, so a slow or missing notification server never holds up the
//! caller; with no server on the bus the alerts are dropped silently. When another server takes
//! the name (a restart, or another program), what it can do is asked again, and an alert posted
//! meanwhile waits for its answer rather than guess how to write its body.
class DBusNotifier final : public Notifier
{
    Q_OBJECT

public:
    //! desktopEntry names the application's desktop entry (the app id) in every alert; the
    //! alerts' icon is the entry's, which the package installs under the same name. iconFile,
    //! when given, is an image of that icon the alerts also point at (the image-path hint), for
    //! the servers that would not find the icon by its name: a build run where it is not
    //! installed, or a server that looks in no icon theme by default.
    DBusNotifier(QDBusConnection bus, QString appName, QString desktopEntry, QString iconFile = {},
                 QObject *parent = nullptr);

    void post(const Alert &alert) override;
    //! Asks, without waiting, whether a notification server answers; what it says about itself
    //! is kept for the alerts that follow, until another server takes the notifications' name.
    //! Nothing is reported either way.
    void checkServer();

    //! The body as sent to a server that does (or does not) interpret body markup.
    static QString bodyFor(const QString &text, bool serverTakesMarkup);

private Q_SLOTS:
    void handleActionInvoked(uint serverId, const QString &actionKey);
    void handleNotificationClosed(uint serverId, uint reason);
    void handleOwnerChanged(const QString &service, const QString &oldOwner,
                            const QString &newOwner);

private:
    struct Posted
    {
        QString identifier;
        std::optional<qint64> storyId;
    };

    QCoro::Task<> pump();
    QCoro::Task<> send(Alert alert);
    //! The server that answered for the notifications' name, and what it said it can do.
    struct Server
    {
        QString owner; // its unique name on the bus
        QStringList capabilities;
    };

    QCoro::Task<std::optional<Server>> server();
    //! Who holds the notifications' name now, as the bus says (empty: nobody).
    QCoro::Task<QString> currentOwner();
    //! The notifications' name went to newOwner (empty: nobody holds it now).
    void ownerChanged(const QString &newOwner);
    void forget(uint serverId);

    QDBusConnection m_bus;
    QString m_appName;
    QString m_desktopEntry;
    QString m_iconFile;
    std::optional<Server> m_server;
    //! Counts the owners the notifications' name has had, so that an answer given by an
    //! earlier one is known for what it is.
    quint64 m_serverGeneration = 0;
    //! The owner of the notifications' name as last heard (empty: none, or not asked yet).
    QString m_owner;
    //! Alerts wait here and go out one after the other, so that an identifier posted twice
    //! in a row replaces its first alert instead of racing it.
    QList<Alert> m_queue;
    bool m_pumping = false;
    //! Both in the numbering of the server that owns the name now; emptied when it changes.
    QHash<QString, uint> m_serverIds;
    QHash<uint, Posted> m_posted;
};
