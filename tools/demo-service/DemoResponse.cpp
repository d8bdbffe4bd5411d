/*
 * Builds HTTP/1.1 answers and turns them into bytes. The json() and error() factories both end in
 * bytes(), which sets the status, a single Content-Type header and the body. Content-Length is not
 * kept among the headers: headBytes() writes it last from the length it is given, so a body can
 * still be changed after the response is built.
 */
#include "DemoResponse.h"

#include <QJsonObject>

DemoResponse DemoResponse::json(const QJsonDocument &document, int status)
{
    return bytes("application/json", document.toJson(QJsonDocument::Compact), status);
}

DemoResponse DemoResponse::error(int status, const QByteArray &message)
{
    const QJsonObject object{{QStringLiteral("error"), QString::fromUtf8(message)}};
    return json(QJsonDocument(object), status);
}

DemoResponse DemoResponse::bytes(const QByteArray &contentType, const QByteArray &body, int status)
{
    DemoResponse response;
    response.status = status;
    response.headers.append({"Content-Type", contentType});
    response.body = body;
    return response;
}

QByteArray DemoResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

void DemoResponse::setHeader(const QByteArray &name, const QByteArray &value)
{
    // Names match without regard to case, and the first match takes the new value in place,
    // keeping its position and its spelling. A name not found goes to the end, so setting Location
    // twice still sends one Location line.
    for (auto &[key, existing] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            existing = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray DemoResponse::headBytes(qsizetype contentLength) const
{
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[key, value] : headers)
        head += key + ": " + value + "\r\n";
    // The second line break is the blank line that ends the head, so only the body may follow
    // these bytes.
    head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n\r\n";
    return head;
}

QByteArray DemoResponse::reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}
