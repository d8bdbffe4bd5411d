#pragma once

#include <QNetworkReply>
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

//! For requests that carry secrets in their headers or body (identity tokens, passwords, codes,
//! refresh tokens): no redirect is followed, so they never reach a server they were not sent
//! to. A redirect answer then counts as the answer.
inline void followNoRedirect(QNetworkRequest &request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
}
