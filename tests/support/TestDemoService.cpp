#include "TestDemoService.h"

#include <QTimeZone>
#include <QtGlobal>

QDateTime TestDemoService::startTime()
{
    return QDateTime(QDate(2026, 12, 16), QTime(9, 30), QTimeZone::utc());
}

TestDemoService::TestDemoService()
    : m_now(startTime()), m_service(std::make_unique<DemoService>(Seed, [this] { return m_now; }))
{
    if (!m_service->listen(0))
        qFatal("TestDemoService: cannot listen on 127.0.0.1");
}

QUrl TestDemoService::url(const QString &relativePath, const QUrlQuery &query) const
{
    QUrl url = baseUrl().resolved(QUrl(relativePath));
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}
