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
//! caller; with no server on the bus the alerts are dropped silently.
class DBusNotifier final : public Notifier
{
    Q_OBJECT

public:
    //! desktopEntry names the application's desktop entry (the app id) in every alert; the
    //! alerts' icon is the entry's, which the package installs under the same name.
    DBusNotifier(QDBusConnection bus, QString appName, QString desktopEntry,
                 QObject *parent = nullptr);

    void post(const Alert &alert) override;
    //! Asks, without waiting, whether a notification server answers; what it says about itself
    //! is kept for the alerts that follow. Nothing is reported either way.
    void checkServer();

    //! The body as sent to a server that does (or does not) interpret body markup.
    static QString bodyFor(const QString &text, bool serverTakesMarkup);

private Q_SLOTS:
    void handleActionInvoked(uint serverId, const QString &actionKey);
    void handleNotificationClosed(uint serverId, uint reason);

private:
    struct Posted
    {
        QString identifier;
        std::optional<qint64> storyId;
    };

    QCoro::Task<> pump();
    QCoro::Task<> send(Alert alert);
    QCoro::Task<std::optional<QStringList>> capabilities();
    void forget(uint serverId);

    QDBusConnection m_bus;
    QString m_appName;
    QString m_desktopEntry;
    std::optional<QStringList> m_capabilities;
    //! Alerts wait here and go out one after the other, so that an identifier posted twice
    //! in a row replaces its first alert instead of racing it.
    QList<Alert> m_queue;
    bool m_pumping = false;
    QHash<QString, uint> m_serverIds;
    QHash<uint, Posted> m_posted;
};
