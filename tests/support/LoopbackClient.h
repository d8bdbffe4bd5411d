#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QUrl>

//! One answer as a test reads it.
struct LoopbackAnswer
{
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    QJsonObject object() const;
};

//! Plain HTTP requests to a server on loopback, waited for with the event loop running (so an
//! in-process demo service answers). A request without an answer within 10 s fails the test run.
class LoopbackClient
{
public:
    LoopbackAnswer get(const QUrl &url, const QString &bearer = {});
    LoopbackAnswer post(const QUrl &url, const QByteArray &body = {},
                        const QList<QPair<QByteArray, QByteArray>> &headers = {});
    //! The identity provider's InitiateAuth action at endpoint, with the demo client id.
    LoopbackAnswer initiateAuth(const QUrl &endpoint, const QString &flow,
                                const QJsonObject &parameters);

private:
    LoopbackAnswer send(const QNetworkRequest &request, const QByteArray &verb,
                        const QByteArray &body);

    QNetworkAccessManager m_network;
};
