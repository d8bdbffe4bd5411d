/*
 * Plays the org.freedesktop.Notifications service on a bus connection of its own, with its public
 * slots as the D-Bus methods. start() puts it on the bus and leave() takes it off. When it answers
 * late, GetCapabilities() parks each question in m_questions until answerQuestions() replies to
 * them.
 */
#include "RecordingNotificationServer.h"

#include <utility>

RecordingNotificationServer::RecordingNotificationServer(QString connectionName,
                                                         QStringList capabilities, bool answersLate)
    : m_connectionName(std::move(connectionName)),
      m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName)),
      m_capabilities(std::move(capabilities)), m_answersLate(answersLate)
{}

RecordingNotificationServer::~RecordingNotificationServer()
{
    leave();
}

bool RecordingNotificationServer::start()
{
    // The object is registered before the name, so a client that reacts to the new owner finds it
    // there.
    return m_bus.isConnected() &&
           m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                QDBusConnection::ExportAllSlots) &&
           m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

void RecordingNotificationServer::leave()
{
    if (m_bus.isConnected()) {
        m_questions.clear();
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(m_connectionName);
        // The old handle would keep the connection open; the new one is unconnected, which makes a
        // second leave(), such as the destructor's, do nothing.
        m_bus = QDBusConnection(m_connectionName);
    }
}

QString RecordingNotificationServer::owner() const
{
    return m_bus.baseService();
}

void RecordingNotificationServer::answerQuestions()
{
    for (const QDBusMessage &question : std::exchange(m_questions, {})) {
        m_bus.send(question.createReply(QVariant(m_capabilities)));
    }
}

QStringList RecordingNotificationServer::GetCapabilities()
{
    if (m_answersLate) {
        // Qt then sends no reply of its own, and the empty list returned below reaches nobody.
        setDelayedReply(true);
        m_questions.append(message());
        return {};
    }
    return m_capabilities;
}

uint RecordingNotificationServer::Notify(const QString &appName, uint replacesId,
                                         const QString &icon, const QString &summary,
                                         const QString &body, const QStringList &actions,
                                         const QVariantMap &hints, int timeout)
{
    Q_UNUSED(appName)
    Q_UNUSED(icon)
    Q_UNUSED(actions)
    Q_UNUSED(hints)
    Q_UNUSED(timeout)
    m_received.append(Received{summary, body, replacesId});
    // A replacement keeps its number: calls replacing 0, 0, 1 and 0 return 1, 2, 1 and 3.
    return replacesId != 0 ? replacesId : ++m_lastId;
}
