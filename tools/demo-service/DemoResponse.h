#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>

//! One HTTP answer of the demo service: status, headers in the order they are sent, and body.
class DemoResponse
{
public:
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static DemoResponse json(const QJsonDocument &document, int status = 200);
    static DemoResponse error(int status, const QByteArray &message);
    static DemoResponse bytes(const QByteArray &contentType, const QByteArray &body,
                              int status = 200);

    QByteArray header(const QByteArray &name) const;
    void setHeader(const QByteArray &name, const QByteArray &value);

    //! The status line and headers including the blank line; Content-Length announces
    //! contentLength, which callers may set larger than the body they really send.
    QByteArray headBytes(qsizetype contentLength) const;
    QByteArray toWire() const { return headBytes(body.size()) + body; }

    static QByteArray reasonPhrase(int status);
};
