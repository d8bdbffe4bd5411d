#include "TokenStore.h"

#include "SecretStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <cmath>

namespace {

// Reads an optional text member: missing and null are absent; any other non-string is an error.
bool readOptionalText(const QJsonObject &object, const QString &key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    if (!value.isString()) {
        return false;
    }
    out = value.toString();
    return true;
}

} // namespace

QDateTime TokenStore::referenceDate()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return reference;
}

QByteArray TokenStore::encode(const Tokens &tokens)
{
    QJsonObject object{
        {QStringLiteral("idToken"), tokens.idToken},
        {QStringLiteral("refreshToken"), tokens.refreshToken},
        {QStringLiteral("expiresAt"),
         static_cast<double>(referenceDate().msecsTo(tokens.expiresAt)) / 1000.0},
    };
    if (tokens.deviceKey) {
        object.insert(QStringLiteral("deviceKey"), *tokens.deviceKey);
    }
    if (tokens.email) {
        object.insert(QStringLiteral("email"), *tokens.email);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Tokens> TokenStore::decode(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue idToken = object.value(QStringLiteral("idToken"));
    const QJsonValue refreshToken = object.value(QStringLiteral("refreshToken"));
    const QJsonValue expiresAt = object.value(QStringLiteral("expiresAt"));
    if (!idToken.isString() || !refreshToken.isString() || !expiresAt.isDouble()) {
        return std::nullopt;
    }
    // Every expiry a sign-in can produce must read back: an identity token's "exp" names instants
    // up to 8.64e18 ms either side of 1970 (see JWT::exp), which is up to 31 years (about 1e12 ms)
    // more from the reference date. The bound leaves room for that and for the double's
    // rounding, and keeps the sum with the reference date within 64 bits.
    const double milliseconds = expiresAt.toDouble() * 1000.0;
    if (!std::isfinite(milliseconds) || std::abs(milliseconds) > 8.7e18) {
        return std::nullopt;
    }
    Tokens tokens;
    tokens.idToken = idToken.toString();
    tokens.refreshToken = refreshToken.toString();
    tokens.expiresAt = referenceDate().addMSecs(std::llround(milliseconds));
    if (!readOptionalText(object, QStringLiteral("deviceKey"), tokens.deviceKey) ||
        !readOptionalText(object, QStringLiteral("email"), tokens.email)) {
        return std::nullopt;
    }
    return tokens;
}

QString TokenStore::itemLabel(const std::optional<QString> &email)
{
    if (!email || email->isEmpty()) {
        return QStringLiteral("Morvantide sign-in");
    }
    return QStringLiteral("Morvantide sign-in (%1)").arg(*email);
}

QCoro::Task<std::optional<Tokens>> TokenStore::load(SecretStore *secrets)
{
    const std::optional<QByteArray> data = co_await secrets->read();
    if (!data) {
        co_return std::nullopt;
    }
    co_return decode(*data);
}

QCoro::Task<bool> TokenStore::save(SecretStore *secrets, std::optional<Tokens> tokens)
{
    // One call: the secret store deletes the old record before adding the new one (see
    // SecretStore::write), and may be gone by the time it answers.
    // The argument is built outside the co_await expression: a temporary made by a conditional
    // inside it was destroyed twice by the compiler in use.
    std::optional<QByteArray> data;
    if (tokens) {
        data = encode(*tokens);
        secrets->setItemLabel(itemLabel(tokens->email));
    }
    co_return co_await secrets->write(std::move(data));
}
