/*
 * Fetches the update feed in a coroutine and turns the answer, or the lack of one, into an
 * UpdateCheckResult. check() hands its members to run(), which loops over a request and its
 * redirects until it has a final reply. Failures leave through failed(), a readable feed through
 * judge(). redirectAllowed() guards two things: each redirect target before it is asked, and the
 * download address named in the feed. The network manager is borrowed, so it must stay alive until
 * a running check has ended.
 */
#include "UpdateChecker.h"

#include "service/HttpAnswer.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace {

// Redirects followed, not requests sent: with 5, the sixth reply may still be the feed, but a
// sixth redirect ends the check.
constexpr int MaximumRedirects = 5;

// Fills in the version fields for a failure too. status stays 0 unless the failure is HttpStatus.
UpdateCheckResult failed(const QString &current, UpdateCheckResult::Failure failure, int status = 0)
{
    UpdateCheckResult result;
    result.outcome = UpdateCheckResult::Outcome::CouldNotCheck;
    result.failure = failure;
    result.currentVersion = current;
    result.developmentBuild = !UpdateFeed::versionParts(current);
    result.httpStatus = status;
    return result;
}

} // namespace

UpdateChecker::UpdateChecker(QNetworkAccessManager *network, QUrl feedUrl, QString currentVersion,
                             std::chrono::milliseconds timeout)
    : m_network(network), m_feedUrl(std::move(feedUrl)),
      m_currentVersion(std::move(currentVersion)), m_timeout(timeout)
{}

bool UpdateChecker::redirectAllowed(const QUrl &target)
{
    const QString scheme = target.scheme().toLower();
    if (scheme == u"https") {
        return true;
    }
    if (scheme != u"http") {
        return false;
    }
    const QString host = target.host();
    return host.compare(u"localhost", Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

UpdateCheckResult UpdateChecker::judge(const QString &currentVersion, const UpdateFeed &feed)
{
    UpdateCheckResult result;
    result.currentVersion = currentVersion;
    result.latestVersion = feed.version;
    result.url = feed.url;
    result.notes = feed.notes;
    // parse() has already refused a feed without a dotted version, so for a feed read by run() an
    // empty order means that the running version is not one.
    const std::optional<int> order = UpdateFeed::compareVersions(currentVersion, feed.version);
    result.developmentBuild = !order.has_value();
    // Only a strictly older program gets NewerVersion: 1.2.0 against 1.10 gives -1. An equal or
    // higher version, or no order at all, is UpToDate.
    result.outcome = order && *order < 0 ? UpdateCheckResult::Outcome::NewerVersion
                                         : UpdateCheckResult::Outcome::UpToDate;
    return result;
}

// No coroutine itself: run() is static and takes its arguments by value, so they live in the
// coroutine's frame across the wait.
QCoro::Task<UpdateCheckResult> UpdateChecker::check()
{
    return run(m_network, m_feedUrl, m_currentVersion, m_timeout);
}

QCoro::Task<UpdateCheckResult> UpdateChecker::run(QNetworkAccessManager *network, QUrl url,
                                                  QString currentVersion,
                                                  std::chrono::milliseconds timeout)
{
    // Redirects are followed here, one by one, so that each target is checked before it is
    // asked.
    for (int redirects = 0;; ++redirects) {
        QNetworkRequest request(url);
        // Qt restarts this time-out whenever bytes move, so it catches a stalled transfer rather
        // than a slow one.
        request.setTransferTimeout(static_cast<int>(timeout.count()));
        request.setRawHeader("Accept", "application/json");
        request.setRawHeader("User-Agent", "Morvantide/" + currentVersion.toUtf8() + " (linux)");
        // A 3xx then comes back as a finished reply whose status and Location can be read below.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        // The feed is small and changes with each release; a cached copy would hide a new one.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);

        const ReplyPtr reply(network->get(request));
        // A feed is a few hundred bytes: anything near the records' ceiling is no feed.
        limitBody(*reply, BodyLimit::record);
        limitTime(*reply, timeout);
        co_await reply.get();

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        // Asked before the error code, so that an oversized body is reported as a bad feed and not
        // as a time-out.
        if (reply->property(tooLargeProperty).toBool()) {
            co_return failed(currentVersion, UpdateCheckResult::Failure::InvalidFeed);
        }
        if (error == QNetworkReply::OperationCanceledError ||
            error == QNetworkReply::TimeoutError) {
            // Past that, only the time-outs cancel a reply.
            co_return failed(currentVersion, UpdateCheckResult::Failure::TimedOut);
        }
        // Codes below 200 are Qt's connection and proxy errors, which can come with a valid status
        // when a transfer breaks midway. Errors for HTTP statuses start above that: a 404 gives
        // 203 and goes on to the status test.
        if (!status.isValid() || (error > QNetworkReply::NoError && error < 200)) {
            co_return failed(currentVersion, UpdateCheckResult::Failure::Unreachable);
        }
        const int code = status.toInt();
        if (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) {
            // Location may be relative: "/new.json" is resolved against the address just asked,
            // not the first one.
            const QUrl target =
                url.resolved(QUrl::fromEncoded(reply->rawHeader("Location"), QUrl::StrictMode));
            if (!target.isValid() || !redirectAllowed(target)) {
                co_return failed(currentVersion, UpdateCheckResult::Failure::InsecureRedirect);
            }
            if (redirects == MaximumRedirects) {
                co_return failed(currentVersion, UpdateCheckResult::Failure::Unreachable);
            }
            url = target;
            continue;
        }
        // Other 3xx codes end here as well: a 304 is reported as HttpStatus with 304.
        if (code < 200 || code > 299) {
            co_return failed(currentVersion, UpdateCheckResult::Failure::HttpStatus, code);
        }
        const std::optional<UpdateFeed> feed = UpdateFeed::parse(reply->readAll());
        // The download page opens in the browser: over https, or plain http on this machine
        // only (a development feed), as for the feed's own redirects.
        if (!feed || !redirectAllowed(feed->url)) {
            co_return failed(currentVersion, UpdateCheckResult::Failure::InvalidFeed);
        }
        co_return judge(currentVersion, *feed);
    }
}
