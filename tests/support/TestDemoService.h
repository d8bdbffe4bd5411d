#pragma once

#include "DemoService.h"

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

    //! Listens right away; a failure to listen aborts the test run.
    TestDemoService();
    TestDemoService(const TestDemoService &) = delete;
    TestDemoService &operator=(const TestDemoService &) = delete;

    DemoService &service() { return *m_service; }
    //! "http://127.0.0.1:PORT/"
    QUrl baseUrl() const { return m_service->baseUrl(); }
    //! The base URL with a relative path ("api/feed/prs") and an optional query.
    QUrl url(const QString &relativePath, const QUrlQuery &query = {}) const;

    QDateTime now() const { return m_now; }
    void setNow(const QDateTime &now) { m_now = now; }
    void advance(std::chrono::milliseconds by) { m_now = m_now.addMSecs(by.count()); }

private:
    QDateTime m_now;
    std::unique_ptr<DemoService> m_service;
};
