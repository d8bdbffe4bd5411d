#include "SingleInstance.h"

#include "ApplicationAdaptor.h"
#include "OpenUrls.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

namespace {

const auto applicationInterface = QStringLiteral("org.freedesktop.Application");

} // namespace

SingleInstance::SingleInstance(QString appId, QDBusConnection bus, QObject *parent)
    : QObject(parent), m_appId(std::move(appId)), m_bus(std::move(bus))
{
    new ApplicationAdaptor(this);
}

SingleInstance::~SingleInstance()
{
    if (m_role == Role::Primary) {
        m_bus.unregisterService(m_appId);
    }
    if (m_objectRegistered) {
        m_bus.unregisterObject(objectPath(m_appId));
    }
}

QString SingleInstance::objectPath(const QString &appId)
{
    QString path = u'/' + appId;
    path.replace(u'.', u'/');
    path.replace(u'-', u'_');
    return path;
}

QString SingleInstance::unansweredMessage()
{
    return QStringLiteral("Morvantide is already running but does not answer. Quit it, or wait a "
                          "moment and try again.");
}

SingleInstance::Role SingleInstance::start(const QList<QUrl> &urls, const QString &action)
{
    if (!m_bus.isConnected()) {
        return m_role = Role::Alone;
    }
    // A running instance answers at once; a busy one gets a second chance. A second copy never
    // runs beside one that does not answer: both would serve the tray, the keyring record and
    // the sign-in callbacks, and a callback handed to the wrong one would be lost.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (claim()) {
            return m_role = Role::Primary;
        }
        if (forward(urls, action)) {
            return m_role = Role::Secondary;
        }
    }
    // The owner may have gone away during the last wait.
    return m_role = claim() ? Role::Primary : Role::Unanswered;
}

bool SingleInstance::claim()
{
    // The object is in place before the name is taken, so that no call can find the name
    // without the interface behind it.
    if (!m_objectRegistered) {
        m_objectRegistered =
            m_bus.registerObject(objectPath(m_appId), this, QDBusConnection::ExportAdaptors);
        if (!m_objectRegistered) {
            return false;
        }
    }
    QDBusConnectionInterface *busInterface = m_bus.interface();
    if (!busInterface) {
        return false;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        busInterface->registerService(m_appId, QDBusConnectionInterface::DontQueueService,
                                      QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

bool SingleInstance::forward(const QList<QUrl> &urls, const QString &action)
{
    QDBusMessage call;
    if (!action.isEmpty()) {
        call = QDBusMessage::createMethodCall(m_appId, objectPath(m_appId), applicationInterface,
                                              QStringLiteral("ActivateAction"));
        call << action << QVariantList() << QVariantMap();
    } else if (urls.isEmpty()) {
        call = QDBusMessage::createMethodCall(m_appId, objectPath(m_appId), applicationInterface,
                                              QStringLiteral("Activate"));
        call << QVariantMap();
    } else {
        QStringList uris;
        for (const QUrl &url : urls) {
            uris.append(OpenUrls::toText(url));
        }
        call = QDBusMessage::createMethodCall(m_appId, objectPath(m_appId), applicationInterface,
                                              QStringLiteral("Open"));
        call << uris << QVariantMap();
    }
    const QDBusMessage reply =
        m_bus.call(call, QDBus::Block, static_cast<int>(m_forwardTimeout.count()));
    return reply.type() == QDBusMessage::ReplyMessage;
}
