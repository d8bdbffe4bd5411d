#include "ApplicationAdaptor.h"

#include "SingleInstance.h"

#include <QUrl>

ApplicationAdaptor::ApplicationAdaptor(SingleInstance *instance)
    : QDBusAbstractAdaptor(instance), m_instance(instance)
{}

void ApplicationAdaptor::Activate(const QVariantMap &)
{
    Q_EMIT m_instance->activated();
}

void ApplicationAdaptor::Open(const QStringList &uris, const QVariantMap &)
{
    QList<QUrl> urls;
    for (const QString &uri : uris) {
        const QUrl url(uri, QUrl::StrictMode);
        if (url.isValid() && !url.isRelative()) {
            urls.append(url);
        }
    }
    if (!urls.isEmpty()) {
        Q_EMIT m_instance->openRequested(urls);
    }
}

void ApplicationAdaptor::ActivateAction(const QString &actionName, const QVariantList &parameter,
                                        const QVariantMap &)
{
    Q_EMIT m_instance->actionRequested(actionName, parameter);
}
