#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class QHttpServerRequest;

//! A copy of one incoming request that outlives the server's parser state, as routes and the
//! request log see it.
class DemoRequest
{
public:
    QByteArray method;
    //! The URL path relative to the base address, without the leading slash ("api/feed/prs").
    QString path;
    QList<QPair<QString, QString>> query;
    //! Request headers exactly as received, in wire order.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static DemoRequest fromServerRequest(const QHttpServerRequest &request);

    bool hasQueryItem(const QString &key) const;
    QString queryValue(const QString &key) const;
    QByteArray header(const QByteArray &name) const;
    //! The token of an "Authorization: Bearer" header; an empty string for another scheme and
    //! nullopt when there is no Authorization header at all.
    std::optional<QString> bearerToken() const;

    QJsonObject toJson() const;
};
