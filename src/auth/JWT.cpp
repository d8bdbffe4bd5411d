#include "JWT.h"

#include <QJsonDocument>
#include <QTimeZone>
#include <cmath>

QJsonObject JWT::claims(const QString &token)
{
    const QStringList pieces = token.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() < 2) {
        return {};
    }
    QString payload = pieces.at(1);
    payload.replace(u'-', u'+');
    payload.replace(u'_', u'/');
    while (payload.size() % 4 != 0) {
        payload.append(u'=');
    }
    // Non-Latin-1 text cannot be Base64; toLatin1 would turn it into '?', which the strict
    // decoder then rejects as well, but say so explicitly.
    for (const QChar c : payload) {
        if (c.unicode() > 0x7f) {
            return {};
        }
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return {};
    }
    return document.object();
}

std::optional<QDateTime> JWT::exp(const QString &token)
{
    const QJsonValue value = claims(token).value(QStringLiteral("exp"));
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // Beyond about 280 000 years the milliseconds no longer fit QDateTime; such a claim names no
    // instant this client can use.
    const double milliseconds = value.toDouble() * 1000.0;
    if (!std::isfinite(milliseconds) || std::abs(milliseconds) > 8.64e18) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(std::llround(milliseconds), QTimeZone::utc());
}
