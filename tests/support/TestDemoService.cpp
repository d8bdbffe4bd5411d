/*
 * Runs a demo service inside the test process and gives it the test's time: the service asks now()
 * through a callback, which reads the outside clock if there is one, else m_now.
 */
#include "TestDemoService.h"

#include "ManualClock.h"

#include <QTimeZone>
#include <QtGlobal>

QDateTime TestDemoService::startTime()
{
    return QDateTime(QDate(2026, 12, 16), QTime(9, 30), QTimeZone::utc());
}

// m_clock and m_now come before m_service in the class, so both are set before the service can
// call back.
TestDemoService::TestDemoService(ManualClock *clock)
    : m_clock(clock), m_now(startTime()),
      m_service(std::make_unique<DemoService>(Seed, [this] { return now(); }))
{
    if (!m_service->listen(0))
        qFatal("TestDemoService: cannot listen on 127.0.0.1");
}

QString TestDemoService::signInToken(const QString &email)
{
    return m_service->issueIdToken(email);
}

QString TestDemoService::signInToken(const DemoAccount &account)
{
    m_service->addIdentity(DemoIdentity{account.email, IdentityProvider::demoPassword(),
                                        DemoIdentity::State::Confirmed, account});
    return m_service->issueIdToken(account.email);
}

QDateTime TestDemoService::now() const
{
    return m_clock ? m_clock->now() : m_now;
}

QUrl TestDemoService::url(const QString &relativePath, const QUrlQuery &query) const
{
    QUrl url = baseUrl().resolved(QUrl(relativePath));
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}
