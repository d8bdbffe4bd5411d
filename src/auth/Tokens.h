#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <optional>

//! The signed-in user's credentials, replaced whole on every sign-in and renewal.
struct Tokens
{
    //! The identity token (a JSON Web Token), sent to the service as the bearer value.
    QString idToken;
    //! Sent to the identity provider to obtain new tokens.
    QString refreshToken;
    //! When idToken stops being valid (UTC, millisecond precision).
    QDateTime expiresAt;
    //! The device the identity provider remembered; sent along when a plain refresh fails.
    std::optional<QString> deviceKey;
    //! The user's e-mail address, from the identity token's "email" claim.
    std::optional<QString> email;

    friend bool operator==(const Tokens &, const Tokens &) = default;

    //! When a new identity token expires: its own "exp" claim when it has one, else `now` plus
    //! the answer's lifetime in seconds (a number, with or without fraction; 3600 otherwise).
    static QDateTime expiryOf(const QString &idToken, const QJsonValue &lifetime,
                              const QDateTime &now);
};
