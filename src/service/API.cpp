/*
 * Sends the service's HTTP requests and turns the answers into records. An operation builds its
 * query and awaits send, which asks for an identity token if the call is signed in, has request
 * build the URL and headers, and awaits fetch for a single transfer. The status is judged in send
 * alone: a 2xx answer goes back to the operation for decoding, and another status is thrown as
 * APIError. Operations leave nothing behind in the object for the next call.
 */
#include "API.h"

#include "APIError.h"
#include "Config.h"
#include "DecodeError.h"
#include "Decoding.h"
#include "HttpAnswer.h"
#include "TokenSource.h"

#include <QBuffer>
#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrlQuery>
#include <algorithm>
#include <memory>

namespace {

QString joined(const QList<qint64> &ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (qint64 id : ids) {
        parts.append(QString::number(id));
    }
    return parts.join(u',');
}

} // namespace

// Both pointers are borrowed and must outlive this object, and the object must outlive its running
// tasks, which read its members after they resume.
API::API(QNetworkAccessManager *network, TokenSource *session, QUrl base)
    : m_network(network), m_session(session), m_base(std::move(base))
{}

QByteArray API::userAgent()
{
    return "Morvantide/" + Config::version().toUtf8() + " (linux)";
}

// HTTP header names are case-insensitive, hence the compare; the first match wins when a name is
// repeated.
std::optional<QByteArray> API::Response::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

QNetworkRequest API::request(const QString &path, const Query &query, bool auth,
                             const std::optional<QString> &token, bool hasBody) const
{
    QUrl url = m_base;
    // The slash keeps the last segment of the base path apart from the call's path: "/v1" and
    // "api/quotes" give "/v1/api/quotes".
    QString basePath = url.path();
    if (!basePath.endsWith(u'/')) {
        basePath += u'/';
    }
    url.setPath(basePath + path);
    if (!query.isEmpty()) {
        QUrlQuery items;
        for (const auto &[name, value] : query) {
            // Percent-encode everything a query component must not carry literally; the comma
            // separators of lists stay commas.
            items.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name, ",")),
                               QString::fromLatin1(QUrl::toPercentEncoding(value, ",")));
        }
        // A value such as "A&B" arrives here as "A%26B"; taking the query in its encoded form
        // keeps that escape, so the value cannot split into two items.
        url.setQuery(items.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    if (auth) {
        // Qt's default policy follows a redirect to another server with every header, the
        // identity token among them: a signed-in request follows none, and a redirect is the
        // answer. (Qt 6.4 also sends a request twice now and then when it follows a redirect to
        // the same server, so a same-origin policy would not be quiet either.)
        followNoRedirect(request);
    }
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", userAgent());
    request.setRawHeader("x-feed-pause-support", "1");
    if (token) {
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    }
    if (hasBody) {
        request.setRawHeader("Content-Type", "application/json");
    }
    return request;
}

QCoro::Task<API::Response> API::send(QString path, Query query, QByteArray method,
                                     std::optional<QJsonValue> body, bool auth, qint64 maxBytes)
{
    std::optional<QString> token;
    if (auth) {
        token = co_await m_session->idToken(false);
    }

    QByteArray payload;
    if (body) {
        if (body->isObject()) {
            payload = QJsonDocument(body->toObject()).toJson(QJsonDocument::Compact);
        } else if (body->isArray()) {
            payload = QJsonDocument(body->toArray()).toJson(QJsonDocument::Compact);
        }
        // Other values have no document form: the request goes without a body.
    }
    // An empty object still counts as a body, since it serialises to "{}".
    const bool hasBody = !payload.isEmpty();

    Response response =
        co_await fetch(request(path, query, auth, token, hasBody), method, payload, maxBytes);

    // One retry, and only for a call that carried a token. The whole request is rebuilt because
    // its Authorization header changes. If no renewed token comes, the first 401 stands; a second
    // 401 is not retried and is thrown below.
    if (response.status == 401 && token) {
        if (const std::optional<QString> renewed = co_await m_session->idToken(true)) {
            response = co_await fetch(request(path, query, auth, renewed, hasBody), method, payload,
                                      maxBytes);
        }
    }
    if (response.status >= 200 && response.status <= 299) {
        co_return response;
    }
    throw APIError::forStatus(response.status);
}

QCoro::Task<API::Response> API::fetch(QNetworkRequest request, QByteArray method, QByteArray body,
                                      qint64 maxBytes)
{
    // The buffer reads straight from body, which lives in this coroutine's frame, so both stay
    // valid while the transfer is awaited. It is declared before the reply and is therefore
    // destroyed after it.
    QBuffer buffer(&body);
    buffer.open(QIODevice::ReadOnly);
    const ReplyPtr reply(
        m_network->sendCustomRequest(request, method, body.isEmpty() ? nullptr : &buffer));
    limitBody(*reply, maxBytes);
    limitTime(*reply, m_timeout);
    co_await reply.get();

    // Error statuses are returned like any other, so that send can act on a 401; only a reply
    // without an HTTP status throws here.
    const std::optional<int> status = httpStatus(*reply);
    if (!status) {
        throw APIError::unreachable();
    }
    co_return Response{*status, reply->readAll(), reply->rawHeaderPairs()};
}

qint64 API::pausedSeconds(const std::optional<QByteArray> &headerValue)
{
    if (!headerValue) {
        return 0;
    }
    // Strictly an optional sign and digits: no spaces, no fraction, within 64 bits.
    const QByteArray &text = *headerValue;
    // start skips a sign: "+30" gives 30 and "-30" gives -30, while an empty value or a lone "-"
    // has a size equal to start and gives 0.
    const qsizetype start = (text.startsWith('+') || text.startsWith('-')) ? 1 : 0;
    if (text.size() == start) {
        return 0;
    }
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return 0;
        }
    }
    bool ok = false;
    const qint64 value = text.mid(start).toLongLong(&ok);
    if (!ok) {
        // Only -9223372036854775808 fits in 64 bits without fitting as a positive magnitude.
        return text == "-9223372036854775808" ? std::numeric_limits<qint64>::min() : 0;
    }
    return text.startsWith('-') ? -value : value;
}

std::optional<API::LogoKey> API::logoKey(const FeedCompany &company)
{
    if (company.website) {
        QString text = company.website->toLower();
        text.remove(QStringLiteral("https://"));
        text.remove(QStringLiteral("http://"));
        // The host is the first non-empty piece between the separators '/', '?' and '#'.
        const auto isSeparator = [](QChar c) { return c == u'/' || c == u'?' || c == u'#'; };
        const QStringView view(text);
        const auto begin = std::find_if_not(view.begin(), view.end(), isSeparator);
        const auto end = std::find_if(begin, view.end(), isSeparator);
        if (begin != end) {
            QString domain = QStringView(begin, end).toString();
            domain.remove(QStringLiteral("www."));
            // A host without a dot, such as localhost, is not used as a domain; the ticker is
            // tried instead.
            if (domain.contains(u'.')) {
                return LogoKey{QStringLiteral("domain"), domain};
            }
        }
    }
    if (company.ticker) {
        return LogoKey{QStringLiteral("ticker"), *company.ticker};
    }
    return std::nullopt;
}

QCoro::Task<FeedPage> API::feed(QString slug, std::optional<QList<qint64>> companyIds, int limit)
{
    Query query{{QStringLiteral("limit"), QString::number(limit)}};
    // An absent list leaves the parameter out, while an empty list still sends its name, with no
    // ids.
    if (companyIds) {
        query.append({QStringLiteral("companyIds"), joined(*companyIds)});
    }
    const Response response = co_await send(QStringLiteral("api/feed/") + slug, query, "GET",
                                            std::nullopt, true, BodyLimit::feedPage);
    FeedPage page;
    page.pausedSeconds = pausedSeconds(response.header("x-feed-paused"));
    page.items = Decoding::feedItems(response.body);
    co_return page;
}

QCoro::Task<QList<Quote>> API::quotes(QStringList tickers)
{
    const Query query{{QStringLiteral("tickers"), tickers.join(u',')}};
    const Response response = co_await send(QStringLiteral("api/quotes"), query, "GET",
                                            std::nullopt, false, BodyLimit::record);
    co_return Decoding::quotesOut(response.body);
}

QCoro::Task<QList<FollowedCompany>> API::follows()
{
    const Response response = co_await send(QStringLiteral("api/settings/follows"), {}, "GET",
                                            std::nullopt, true, BodyLimit::record);
    co_return Decoding::followedCompanies(response.body);
}

QCoro::Task<std::optional<Me>> API::me()
{
    const Response response = co_await send(QStringLiteral("api/auth/me"), {}, "GET", std::nullopt,
                                            true, BodyLimit::record);
    // Only a decoding failure becomes an absent result: send is awaited outside the try block, so
    // its APIError reaches the caller.
    try {
        co_return Decoding::me(response.body);
    } catch (const DecodeError &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QByteArray>> API::logo(FeedCompany company, int size)
{
    const std::optional<LogoKey> key = logoKey(company);
    if (!key) {
        co_return std::nullopt;
    }
    const Query query{{QStringLiteral("size"), QString::number(size)}, {key->name, key->value}};
    // The await sits inside the try block so that a failed status or transfer ends as no logo
    // instead of an exception.
    try {
        const Response response = co_await send(QStringLiteral("api/company-logo"), query, "GET",
                                                std::nullopt, false, BodyLimit::logo);
        co_return response.body;
    } catch (const Error &) {
        co_return std::nullopt;
    }
}
