/*
 * Passes D-Bus calls on as signals of the SingleInstance it is attached to, leaving the platform
 * data unused.
 */
#include "ApplicationAdaptor.h"

#include "OpenUrls.h"
#include "SingleInstance.h"

// The instance is also the QObject parent and deletes this adaptor with itself, so m_instance
// needs no null check.
ApplicationAdaptor::ApplicationAdaptor(SingleInstance *instance)
    : QDBusAbstractAdaptor(instance), m_instance(instance)
{}

void ApplicationAdaptor::Activate(const QVariantMap &)
{
    Q_EMIT m_instance->activated();
}

void ApplicationAdaptor::Open(const QStringList &uris, const QVariantMap &)
{
    const QList<QUrl> urls = OpenUrls::fromTexts(uris);
    // A call that yields no addresses emits nothing, so receivers of openRequested get a non-empty
    // list from here.
    if (!urls.isEmpty()) {
        Q_EMIT m_instance->openRequested(urls);
    }
}

void ApplicationAdaptor::ActivateAction(const QString &actionName, const QVariantList &parameter,
                                        const QVariantMap &)
{
    Q_EMIT m_instance->actionRequested(actionName, parameter);
}
