#pragma once

#include <QNetworkReply>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

//! The HTTP status of a finished reply, or nothing when no HTTP answer was received.
//!
//! Only Qt's network-layer errors (connection, time-out, TLS, proxy; codes below 200) mean the
//! exchange broke off, a connection lost in the middle of a body included. Qt also reports HTTP
//! error statuses as errors (400 as ProtocolInvalidOperationError, 404 as ContentNotFoundError);
//! those are answers to read.
inline std::optional<int> httpStatus(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int error = reply.error();
    if (!status.isValid() || (error >= 1 && error < 200)) {
        return std::nullopt;
    }
    return status.toInt();
}

//! Owns a reply and leaves its deletion to the event loop. A coroutine awaiting a reply resumes
//! from within the reply's finished signal (after a time-out or an abort, from deep inside the
//! reply's own code), so deleting the reply at the end of the coroutine would free it under
//! its own feet.
struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object) {
            object->deleteLater();
        }
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

//! For requests that carry secrets in their headers or body (identity tokens, passwords, codes,
//! refresh tokens): no redirect is followed, so they never reach a server they were not sent
//! to. A redirect answer then counts as the answer.
inline void followNoRedirect(QNetworkRequest &request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
}

//! Caps what an answer may hold: a reply that announces or receives more than maxBytes of body
//! is aborted, and then reads as a broken-off exchange (httpStatus gives nothing), so that an
//! endless or huge answer is never held in memory.
//! Set on a reply that limitBody aborted: its body went past the limit.
inline constexpr char tooLargeProperty[] = "morvantideBodyTooLarge";

inline void limitBody(QNetworkReply &reply, qint64 maxBytes)
{
    QNetworkReply *const watched = &reply;
    const auto tooLarge = [watched, maxBytes](qint64 bytes) {
        if (bytes > maxBytes && watched->isRunning()) {
            watched->setProperty(tooLargeProperty, true);
            watched->abort();
        }
    };
    QObject::connect(watched, &QNetworkReply::metaDataChanged, watched, [watched, tooLarge] {
        const QVariant length = watched->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) {
            tooLarge(length.toLongLong());
        }
    });
    QObject::connect(watched, &QNetworkReply::downloadProgress, watched,
                     [tooLarge](qint64 received, qint64) { tooLarge(received); });
}

//! Aborts reply once deadline has passed since now, however it is doing: a transfer time-out
//! only fires after a quiet spell, and an answer that trickles in never has one. The abort is
//! reported as a time-out is (OperationCanceledError).
inline void limitTime(QNetworkReply &reply, std::chrono::milliseconds deadline)
{
    QNetworkReply *const watched = &reply;
    auto *timer = new QTimer(watched);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, watched, [watched] {
        if (watched->isRunning()) {
            watched->abort();
        }
    });
    timer->start(deadline);
}

//! The ceilings of answer bodies, by kind: far above what any real answer of the kind holds.
namespace BodyLimit {
//! A feed page (40 stories, some tens of kilobytes).
constexpr qint64 feedPage = 4 * 1024 * 1024;
//! Quotes, followed companies, the account record.
constexpr qint64 record = 1024 * 1024;
//! A company logo (64 pixels square, a few kilobytes).
constexpr qint64 logo = 2 * 1024 * 1024;
//! The identity provider's and the token page's answers (tokens of a few kilobytes).
constexpr qint64 identity = 1024 * 1024;
} // namespace BodyLimit
