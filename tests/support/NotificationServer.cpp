#include "NotificationServer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");

//! Waits, up to 10 s, until the notifications' name has an owner other than `other` (empty:
//! any owner), or none when wanted is false.
QString waitForOwner(bool wanted, const QString &other = QString())
{
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        const QString owner = NotificationServer::currentOwner();
        if (wanted ? !owner.isEmpty() && owner != other : owner.isEmpty()) {
            return owner;
        }
        QThread::msleep(20);
    }
    return QString();
}

} // namespace

NotificationServer::NotificationServer(Markup markup)
{
    // Alerts stay until closed, and the history keeps what was closed, for the probe.
    const QString config = m_config.filePath(QStringLiteral("dunstrc"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    file.write("[global]\n    markup = ");
    file.write(markup == Markup::Full ? "full" : "no");
    file.write("\n    history_length = 100\n    show_indicators = no\n"
               "[urgency_low]\n    timeout = 0\n"
               "[urgency_normal]\n    timeout = 0\n"
               "[urgency_critical]\n    timeout = 0\n");
    file.close();
    // A server that finds the name taken gives up: what holds it now is not this one.
    const QString earlier = currentOwner();
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("dunst"), {QStringLiteral("-config"), config});
    if (!m_process.waitForStarted()) {
        return;
    }
    m_owner = waitForOwner(true, earlier);
}

NotificationServer::~NotificationServer()
{
    stop();
}

void NotificationServer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    if (!m_owner.isEmpty()) {
        m_owner.clear();
        waitForOwner(false);
    }
}

QString NotificationServer::currentOwner()
{
    // A blocking call that runs no events: the client under test learns of the change only
    // when the test returns to the event loop.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << Service;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(ask, QDBus::Block);
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString()
                                                      : QString();
}
