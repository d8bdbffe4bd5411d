#include "DBusNotifier.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString DefaultAction = QStringLiteral("default");

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(Service, Path, Interface, method);
}

} // namespace

DBusNotifier::DBusNotifier(QDBusConnection bus, QString appName, QString desktopEntry,
                           QObject *parent)
    : Notifier(parent), m_bus(std::move(bus)), m_appName(std::move(appName)),
      m_desktopEntry(std::move(desktopEntry))
{
    // QDBusConnection::connect only takes a slot signature. Naming the service makes QtDBus
    // deliver only signals sent by the current owner of the notifications name.
    m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(handleActionInvoked(uint, QString)));
    m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(handleNotificationClosed(uint, uint)));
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
            co_await self->capabilities();
        }
    }(this);
}

QCoro::Task<std::optional<QStringList>> DBusNotifier::capabilities()
{
    // Copies: QCoro 0.8 moves from a non-const lvalue handed to co_return.
    if (m_capabilities) {
        co_return std::optional<QStringList>(m_capabilities);
    }
    const QPointer<DBusNotifier> self(this);
    const QDBusPendingReply<QStringList> reply =
        co_await m_bus.asyncCall(call(QStringLiteral("GetCapabilities")));
    if (!self || reply.isError()) {
        co_return std::nullopt;
    }
    m_capabilities = reply.value();
    co_return std::optional<QStringList>(m_capabilities);
}

QCoro::Task<> DBusNotifier::send(Alert alert)
{
    const QPointer<DBusNotifier> self(this);
    const std::optional<QStringList> caps = co_await capabilities();
    if (!self || !caps) {
        co_return; // no notification server answers: the alert is dropped
    }

    const uint replaces = m_serverIds.value(alert.identifier, 0);
    QStringList actions;
    if (alert.storyId) {
        actions << DefaultAction << QStringLiteral("Open");
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    if (alert.sound) {
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    }

    QDBusMessage notify = call(QStringLiteral("Notify"));
    // Who sent it: the icon by name, and the entry the server may take more from.
    notify << m_appName << replaces << m_desktopEntry << alert.title
           << bodyFor(alert.body, caps->contains(QStringLiteral("body-markup"))) << actions << hints
           << qint32(-1);
    const QDBusPendingReply<uint> reply = co_await m_bus.asyncCall(notify);
    if (!self || reply.isError()) {
        co_return;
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
