/*
 * Blocking D-Bus calls on one connection count the server's alerts, close them and invoke their
 * actions. Closed alerts are read back from the server's history, and each probe counts how many
 * it has already returned, so a new probe's first closeAll() gives the whole history.
 */
#include "NotificationServerProbe.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {

QDBusMessage control(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                          QStringLiteral("/org/freedesktop/Notifications"),
                                          QStringLiteral("org.dunstproject.cmd0"), method);
}

} // namespace

NotificationServerProbe::NotificationServerProbe(QDBusConnection bus) : m_bus(std::move(bus)) {}

bool NotificationServerProbe::serverExpected()
{
    return qEnvironmentVariable("MORVANTIDE_NOTIFICATION_SERVER") == u"dunst";
}

int NotificationServerProbe::displayed() const
{
    // displayedLength is a property, so it is read through the standard Properties interface
    // instead of control().
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.dunstproject.cmd0") << QStringLiteral("displayedLength");
    const QDBusMessage reply = m_bus.call(get);
    // -1 keeps a failed call apart from an empty screen, which gives 0.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return -1;
    }
    return reply.arguments().first().value<QDBusVariant>().variant().toInt();
}

QList<NotificationServerProbe::Shown> NotificationServerProbe::closeAll()
{
    // Closing comes before listing, so that the alerts just closed are in the history.
    m_bus.call(control(QStringLiteral("NotificationCloseAll")));
    const QDBusMessage reply = m_bus.call(control(QStringLiteral("NotificationListHistory")));
    QList<Shown> shown;
    // A failed listing leaves m_taken alone, so the next call can still return these alerts.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return shown;
    }
    // const selects the reading overload of endArray().
    const QDBusArgument array = reply.arguments().first().value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
        QVariantMap entry;
        array >> entry;
        const auto text = [&](const char *key) {
            return entry.value(QString::fromLatin1(key)).toString();
        };
        shown.append(Shown{entry.value(QStringLiteral("id")).toInt(), text("summary"), text("body"),
                           text("appname"), text("icon_path")});
    }
    array.endArray();
    // The history lists the newest first; what earlier calls returned is at its end.
    const qsizetype fresh = shown.size() - m_taken;
    // With 2 taken earlier and 5 listed now, fresh is 3: entries 0 to 2 are returned and m_taken
    // becomes 5. A shorter history makes fresh negative; it is raised to 0 because mid() with
    // length -1 returns the whole list.
    m_taken = shown.size();
    return shown.mid(0, qMax<qsizetype>(fresh, 0));
}

void NotificationServerProbe::invokeAction(uint position) const
{
    QDBusMessage action = control(QStringLiteral("NotificationAction"));
    action << position;
    m_bus.call(action);
}
