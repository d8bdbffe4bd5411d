/*
 * Reads the JSON feed and compares dotted version numbers. versionParts() decides what counts as a
 * version for both parse() and compareVersions(), so a version that parse() accepts can be
 * compared later.
 */
#include "UpdateFeed.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

std::optional<QList<quint64>> UpdateFeed::versionParts(const QString &version)
{
    if (version.isEmpty()) {
        return std::nullopt;
    }
    QList<quint64> parts;
    for (const QString &piece : version.split(u'.')) {
        // Nine digits at most, so 999999999 is the largest part and the conversion below cannot
        // overflow. Only ASCII digits pass; "1..2" fails on its empty middle piece.
        if (piece.isEmpty() || piece.size() > 9 ||
            !std::all_of(piece.cbegin(), piece.cend(),
                         [](QChar c) { return c >= u'0' && c <= u'9'; })) {
            return std::nullopt;
        }
        parts.append(piece.toULongLong());
    }
    return parts;
}

std::optional<int> UpdateFeed::compareVersions(const QString &a, const QString &b)
{
    const auto left = versionParts(a);
    const auto right = versionParts(b);
    if (!left || !right) {
        return std::nullopt;
    }
    const qsizetype count = std::max(left->size(), right->size());
    for (qsizetype i = 0; i < count; ++i) {
        // Compared as numbers: 1.10 is above 1.9, because 10 > 9. Past the end of the shorter list
        // 0 is used, so 1.2 is below 1.2.1.
        const quint64 x = left->value(i, 0);
        const quint64 y = right->value(i, 0);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

std::optional<UpdateFeed> UpdateFeed::parse(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(u"version");
    const QJsonValue url = object.value(u"url");
    const QJsonValue notes = object.value(u"notes");
    if (!version.isString() || !versionParts(version.toString().trimmed()) || !url.isString()) {
        return std::nullopt;
    }
    // Missing or null notes become an empty string; another type, such as a number, rejects the
    // whole feed.
    if (!notes.isUndefined() && !notes.isNull() && !notes.isString()) {
        return std::nullopt;
    }
    const QUrl address(url.toString().trimmed(), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    // Http is accepted here for any host; UpdateChecker narrows it to this machine.
    if (!address.isValid() || (scheme != u"https" && scheme != u"http") ||
        address.host().isEmpty()) {
        return std::nullopt;
    }
    return UpdateFeed{version.toString().trimmed(), address, notes.toString().trimmed()};
}
