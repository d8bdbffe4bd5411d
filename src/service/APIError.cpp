/*
 * Turns a failed call into the message the user reads, chosen by status.
 */
#include "APIError.h"

#include <utility>

APIError::APIError(int status, QString message) : Error(std::move(message)), m_status(status) {}

APIError APIError::forStatus(int status)
{
    if (status == 403) {
        return {status, QStringLiteral("This needs a paid plan.")};
    }
    if (status == 401) {
        return {status, QStringLiteral("Please sign in again.")};
    }
    // 403 and 401 are tested earlier because this range covers them too: 404 gives "Request failed
    // (404).", while 500 and above reach the last message.
    if (status < 500) {
        return {status, QStringLiteral("Request failed (%1).").arg(status)};
    }
    return {status,
            QStringLiteral("Morvantide is having trouble right now. Trying again shortly.")};
}

APIError APIError::unreachable()
{
    return {0, QStringLiteral("Can't reach Morvantide. Check your connection.")};
}
