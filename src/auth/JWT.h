#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

//! Reads the claims of a JSON Web Token without verifying it. Only for tokens received directly
//! from the identity provider.
namespace JWT {

//! The payload's members; the empty object when the token cannot be read. The payload must be
//! strict Base64URL (padding is added, nothing else is forgiven) holding a JSON object.
QJsonObject claims(const QString &token);
//! The "exp" claim (a JSON number of seconds since 1970, fraction kept) as an instant.
std::optional<QDateTime> exp(const QString &token);

} // namespace JWT
