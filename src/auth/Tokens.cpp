#include "Tokens.h"

#include "JWT.h"

#include <cmath>

QDateTime Tokens::expiryOf(const QString &idToken, const QJsonValue &lifetime, const QDateTime &now)
{
    if (const std::optional<QDateTime> exp = JWT::exp(idToken)) {
        return *exp;
    }
    double seconds = lifetime.isDouble() ? lifetime.toDouble() : 3600.0;
    // A lifetime beyond any calendar would overflow the millisecond arithmetic.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e12) {
        seconds = 3600.0;
    }
    return now.addMSecs(std::llround(seconds * 1000.0));
}
