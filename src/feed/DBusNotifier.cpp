#include "DBusNotifier.h"

#include <QUrl>

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString DefaultAction = QStringLiteral("default");

QDBusMessage call(const QString &method, const QString &destination = Service)
{
    return QDBusMessage::createMethodCall(destination, Path, Interface, method);
}

} // namespace

DBusNotifier::DBusNotifier(QDBusConnection bus, QString appName, QString desktopEntry,
                           QString iconFile, QObject *parent)
    : Notifier(parent), m_bus(std::move(bus)), m_appName(std::move(appName)),
      m_desktopEntry(std::move(desktopEntry)), m_iconFile(std::move(iconFile))
{
    // QDBusConnection::connect only takes a slot signature. Naming the service makes QtDBus
    // deliver only signals sent by the current owner of the notifications name.
    m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(handleActionInvoked(uint, QString)));
    m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(handleNotificationClosed(uint, uint)));
    // A notification server may be restarted, or replaced by another one, while we run.
    auto *watcher =
        new QDBusServiceWatcher(Service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &DBusNotifier::handleOwnerChanged);
}

void DBusNotifier::post(const Alert &alert)
{
    m_queue.append(alert);
    if (!m_pumping) {
        // Runs detached: the caller never waits for the server.
        pump();
    }
}

QCoro::Task<> DBusNotifier::pump()
{
    m_pumping = true;
    const QPointer<DBusNotifier> self(this);
    while (!m_queue.isEmpty()) {
        co_await send(m_queue.takeFirst());
        if (!self) {
            co_return; // destroyed while the bus was answering
        }
    }
    m_pumping = false;
}

QString DBusNotifier::bodyFor(const QString &text, bool serverTakesMarkup)
{
    if (!serverTakesMarkup) {
        return text;
    }
    // Servers with body markup read a small XML-like subset: a story title such as
    // "Q&A <b>" must reach the user as written, not as markup.
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&') {
            escaped += QStringLiteral("&amp;");
        } else if (c == u'<') {
            escaped += QStringLiteral("&lt;");
        } else if (c == u'>') {
            escaped += QStringLiteral("&gt;");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

void DBusNotifier::checkServer()
{
    [](QPointer<DBusNotifier> self) -> QCoro::Task<> {
        if (self) {
            co_await self->server();
        }
    }(this);
}

QCoro::Task<std::optional<DBusNotifier::Server>> DBusNotifier::server()
{
    const QPointer<DBusNotifier> self(this);
    for (;;) {
        // Copies: QCoro 0.8 moves from a non-const lvalue handed to co_return.
        if (m_server) {
            co_return std::optional<Server>(m_server);
        }
        const quint64 generation = m_serverGeneration;
        const QDBusPendingReply<QStringList> reply =
            co_await m_bus.asyncCall(call(QStringLiteral("GetCapabilities")));
        if (!self) {
            co_return std::nullopt;
        }
        if (generation != m_serverGeneration) {
            // The name changed hands while the question was out: whatever came back (an error
            // from a server that left, or its capabilities) is not the live server's word.
            continue;
        }
        if (reply.isError()) {
            co_return std::nullopt;
        }
        m_server = Server{reply.reply().service(), reply.value()};
        m_owner = m_server->owner;
    }
}

QCoro::Task<QString> DBusNotifier::currentOwner()
{
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << Service;
    const QDBusPendingReply<QString> reply = co_await m_bus.asyncCall(ask);
    co_return reply.isError() ? QString() : reply.value();
}

QCoro::Task<> DBusNotifier::send(Alert alert)
{
    const QPointer<DBusNotifier> self(this);
    for (;;) {
        const std::optional<Server> server = co_await this->server();
        if (!self || !server) {
            co_return; // no notification server answers: the alert is dropped
        }
        const quint64 generation = m_serverGeneration;

        const uint replaces = m_serverIds.value(alert.identifier, 0);
        QStringList actions;
        if (alert.storyId) {
            actions << DefaultAction << QStringLiteral("Open");
        }
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
        if (!m_iconFile.isEmpty()) {
            hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(m_iconFile).toString());
        }
        if (alert.sound) {
            hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
        }

        // To the server whose capabilities shaped the body, not to whoever holds the name by
        // the time the call arrives.
        QDBusMessage notify = call(QStringLiteral("Notify"), server->owner);
        // Who sent it: the icon by name, and the entry the server may take more from.
        notify << m_appName << replaces << m_desktopEntry << alert.title
               << bodyFor(alert.body, server->capabilities.contains(QStringLiteral("body-markup")))
               << actions << hints << qint32(-1);
        const QDBusPendingReply<uint> reply = co_await m_bus.asyncCall(notify);
        if (!self) {
            co_return;
        }
        if (generation != m_serverGeneration) {
            if (reply.isError()) {
                continue; // the server left before it took the alert: the new one shows it
            }
            co_return; // its number belongs to a server that no longer owns the name
        }
        if (reply.isError()) {
            // The server may have left before it took the alert, and the bus's answer to the
            // call overtaken the signal that says so: the bus says who has the name now.
            const QString owner = co_await currentOwner();
            if (!self) {
                co_return;
            }
            if (generation == m_serverGeneration && owner != server->owner) {
                ownerChanged(owner);
            }
            if (generation != m_serverGeneration) {
                continue; // the new server shows it (or, with none, it is dropped)
            }
            co_return; // the server that has the name would not take it
        }
        const uint serverId = reply.value();
        if (replaces != 0 && replaces != serverId) {
            forget(replaces);
        }
        // A server id that another identifier held before (a server that reuses ids) now
        // belongs to this alert alone.
        if (const auto earlier = m_posted.constFind(serverId);
            earlier != m_posted.cend() && earlier->identifier != alert.identifier) {
            m_serverIds.remove(earlier->identifier);
        }
        m_serverIds.insert(alert.identifier, serverId);
        m_posted.insert(serverId, Posted{alert.identifier, alert.storyId});
        co_return;
    }
}

void DBusNotifier::forget(uint serverId)
{
    const auto posted = m_posted.constFind(serverId);
    if (posted == m_posted.cend()) {
        return;
    }
    if (m_serverIds.value(posted->identifier) == serverId) {
        m_serverIds.remove(posted->identifier);
    }
    m_posted.erase(posted);
}

void DBusNotifier::handleActionInvoked(uint serverId, const QString &actionKey)
{
    if (actionKey != DefaultAction) {
        return;
    }
    const auto posted = m_posted.constFind(serverId);
    if (posted == m_posted.cend() || !posted->storyId) {
        return; // not ours: the signal reaches every client of the server
    }
    Q_EMIT activated(posted->identifier, *posted->storyId);
}

void DBusNotifier::handleNotificationClosed(uint serverId, uint reason)
{
    Q_UNUSED(reason)
    forget(serverId);
}

void DBusNotifier::handleOwnerChanged(const QString &service, const QString &oldOwner,
                                      const QString &newOwner)
{
    Q_UNUSED(service)
    // Already known when a call to the server that left failed first: the signal that says
    // so may arrive after the call's answer.
    if (newOwner.isEmpty() ? oldOwner != m_owner : newOwner == m_owner) {
        return;
    }
    ownerChanged(newOwner);
}

void DBusNotifier::ownerChanged(const QString &newOwner)
{
    ++m_serverGeneration;
    m_owner = newOwner;
    // What the server that left could do says nothing about the next one.
    m_server.reset();
    // Its numbers mean nothing to the next server, which hands the same ones to alerts of its
    // own (ours or another program's): kept, they would replace the wrong alert or take a
    // click on it for a story of ours.
    m_serverIds.clear();
    m_posted.clear();
    if (!newOwner.isEmpty()) {
        checkServer();
    }
}
