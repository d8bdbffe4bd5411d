#pragma once

#include "UpdateCheckResult.h"
#include "UpdateFeed.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;

//! Asks the update feed for the newest release and compares it with the running version.
class UpdateChecker
{
public:
    static constexpr std::chrono::milliseconds DefaultTimeout{20000};

    //! feedUrl is the build's feed address; currentVersion the running program's version.
    UpdateChecker(QNetworkAccessManager *network, QUrl feedUrl, QString currentVersion,
                  std::chrono::milliseconds timeout = DefaultTimeout);

    //! One check: fetches the feed and judges it. Never throws; failures are results.
    QCoro::Task<UpdateCheckResult> check();

    //! The verdict on a feed that was read, for a running version.
    static UpdateCheckResult judge(const QString &currentVersion, const UpdateFeed &feed);

    //! Whether a redirect may be followed: to https, or to plain http on a loopback host.
    static bool redirectAllowed(const QUrl &target);

    const QUrl &feedUrl() const { return m_feedUrl; }

private:
    // The check works on copies, so that it may outlive the checker.
    static QCoro::Task<UpdateCheckResult> run(QNetworkAccessManager *network, QUrl url,
                                              QString currentVersion,
                                              std::chrono::milliseconds timeout);

    QNetworkAccessManager *m_network;
    QUrl m_feedUrl;
    QString m_currentVersion;
    std::chrono::milliseconds m_timeout;
};
