/*
 * Copies a parsed HTTP request into plain values and answers questions about its query, headers
 * and token. Query names match exactly, header names in any case, and the first of several
 * duplicates wins.
 */
#include "DemoRequest.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QMetaEnum>
#include <QUrlQuery>

DemoRequest DemoRequest::fromServerRequest(const QHttpServerRequest &request)
{
    DemoRequest copy;
    const auto method = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(
        static_cast<int>(request.method()));
    // The enum's key is in mixed case, so "Get" becomes "GET", the spelling the routes register.
    // valueToKey() returns null for a value without a single key, hence the fallback.
    copy.method = QByteArray(method ? method : "Unknown").toUpper();
    copy.path = request.url().path();
    if (copy.path.startsWith(u'/'))
        copy.path.remove(0, 1);
    // Values are decoded here once, so "%2C" already reads as a comma in the routes.
    copy.query = request.query().queryItems(QUrl::FullyDecoded);
    copy.headers = request.headers();
    copy.body = request.body();
    return copy;
}

bool DemoRequest::hasQueryItem(const QString &key) const
{
    return std::any_of(query.cbegin(), query.cend(),
                       [&key](const auto &item) { return item.first == key; });
}

QString DemoRequest::queryValue(const QString &key) const
{
    for (const auto &[name, value] : query) {
        if (name == key)
            return value;
    }
    return {};
}

QByteArray DemoRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

std::optional<QString> DemoRequest::bearerToken() const
{
    const auto found = std::find_if(headers.cbegin(), headers.cend(), [](const auto &item) {
        return item.first.compare("Authorization", Qt::CaseInsensitive) == 0;
    });
    if (found == headers.cend())
        return std::nullopt;
    const QByteArray value = found->second.trimmed();
    // Trimming has removed trailing blanks, so a bare "Bearer" without a token fails this test as
    // well and gives an empty string. The 7 below is the length of "Bearer " with its space.
    if (!value.startsWith("Bearer "))
        return QString();
    return QString::fromUtf8(value.mid(7).trimmed());
}

QJsonObject DemoRequest::toJson() const
{
    QJsonArray queryItems;
    for (const auto &[key, value] : query)
        queryItems.append(QJsonArray{key, value});
    QJsonArray headerItems;
    // Latin-1 maps each byte to one character, so header bytes outside ASCII survive the
    // conversion.
    for (const auto &[key, value] : headers)
        headerItems.append(QJsonArray{QString::fromLatin1(key), QString::fromLatin1(value)});
    return {{QStringLiteral("method"), QString::fromLatin1(method)},
            {QStringLiteral("path"), path},
            {QStringLiteral("query"), queryItems},
            {QStringLiteral("headers"), headerItems}};
}
