#pragma once

#include "DemoService.h"

class ManualClock;

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <memory>

//! An in-process demo service on a free loopback port, with a fixed seed and a clock that only
//! moves when the test moves it.
class TestDemoService
{
public:
    static constexpr quint64 Seed = 20261216;

    //! 2026-12-16 09:30:00 UTC, where the manual clock starts.
    static QDateTime startTime();

    //! Listens right away; a failure to listen aborts the test run. With a clock, the service's
    //! time is that clock's; without, it keeps its own, moved by setNow and advance.
    explicit TestDemoService(ManualClock *clock = nullptr);
    TestDemoService(const TestDemoService &) = delete;
    TestDemoService &operator=(const TestDemoService &) = delete;

    DemoService &service() { return *m_service; }
    //! "http://127.0.0.1:PORT/"
    QUrl baseUrl() const { return m_service->baseUrl(); }
    //! The base URL with a relative path ("api/feed/prs") and an optional query.
    QUrl url(const QString &relativePath, const QUrlQuery &query = {}) const;

    //! An identity token for a demo user, issued by the demo identity provider as a sign-in
    //! would: the only kind of bearer token the service accepts.
    QString signInToken(const QString &email = DemoService::demoEmail());
    //! Registers account as a user of the identity provider (password as the demo users') and
    //! returns an identity token for it.
    QString signInToken(const DemoAccount &account);

    QDateTime now() const;
    void setNow(const QDateTime &now) { m_now = now; }
    void advance(std::chrono::milliseconds by) { m_now = m_now.addMSecs(by.count()); }

private:
    ManualClock *m_clock;
    QDateTime m_now;
    std::unique_ptr<DemoService> m_service;
};
