/*
 * Turns asynchronous network replies into plain return values for tests. The public calls build a
 * request and pass it to send(), which runs a local event loop until the reply finishes, then
 * copies status, headers and body into a LoopbackAnswer. HTTP error statuses come back as ordinary
 * answers, so the caller checks them.
 */
#include "LoopbackClient.h"

#include "DemoService.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

QByteArray LoopbackAnswer::header(const QByteArray &name) const
{
    // The first match wins; a missing header and an empty one both read as empty.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QJsonObject LoopbackAnswer::object() const
{
    // A body that is not a JSON object, such as an array, gives an empty object.
    return QJsonDocument::fromJson(body).object();
}

LoopbackAnswer LoopbackClient::get(const QUrl &url, const QString &bearer)
{
    QNetworkRequest request(url);
    if (!bearer.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    return send(request, "GET", {});
}

LoopbackAnswer LoopbackClient::post(const QUrl &url, const QByteArray &body,
                                    const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest request(url);
    // A name listed twice keeps only its last value.
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    return send(request, "POST", body);
}

LoopbackAnswer LoopbackClient::initiateAuth(const QUrl &endpoint, const QString &flow,
                                            const QJsonObject &parameters)
{
    const QJsonObject body{{QStringLiteral("ClientId"), DemoService::clientId()},
                           {QStringLiteral("AuthFlow"), flow},
                           {QStringLiteral("AuthParameters"), parameters}};
    // The X-Amz-Target header picks the action; the URL does not name it.
    return post(endpoint, QJsonDocument(body).toJson(QJsonDocument::Compact),
                {{"Content-Type", "application/x-amz-json-1.1"},
                 {"X-Amz-Target", "AWSCognitoIdentityProviderService.InitiateAuth"}});
}

LoopbackAnswer LoopbackClient::send(const QNetworkRequest &request, const QByteArray &verb,
                                    const QByteArray &body)
{
    std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, verb, body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Only a safety net for a broken server; answers come back within milliseconds.
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    // An already finished reply will not signal again, and the loop would wait out the timer.
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished())
        qFatal("LoopbackClient: no answer from %s", qPrintable(request.url().toString()));
    LoopbackAnswer answer;
    // Stays 0 when no HTTP response came, as with a refused connection.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.headers = reply->rawHeaderPairs();
    answer.body = reply->readAll();
    return answer;
}
