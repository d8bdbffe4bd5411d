#pragma once

#include "Records.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QUrl>
#include <chrono>
#include <optional>

class QNetworkAccessManager;
class TokenSource;

//! The one client of the service's HTTP JSON interface.
//!
//! Every operation runs on the main thread and resumes there; failures throw APIError (and
//! DecodeError for answers that do not decode), except `me` (absent on an undecodable body) and
//! `logo` (absent on any failure).
class API
{
public:
    using Query = QList<QPair<QString, QString>>;

    //! The key by which the service finds a company's logo: ("domain", host) or ("ticker", symbol).
    struct LogoKey
    {
        QString name;
        QString value;
        friend bool operator==(const LogoKey &, const LogoKey &) = default;
    };

    API(QNetworkAccessManager *network, TokenSource *session, QUrl base);

    //! The transfer time-out: a transfer with no progress for this long fails.
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    QCoro::Task<FeedPage> feed(QString slug, std::optional<QList<qint64>> companyIds, int limit);
    QCoro::Task<QList<Quote>> quotes(QStringList tickers);
    QCoro::Task<QList<FollowedCompany>> follows();
    QCoro::Task<std::optional<Me>> me();
    QCoro::Task<std::optional<QByteArray>> logo(FeedCompany company, int size);

    //! The logo key of a company: the domain of its website when that has a dot, else its
    //! ticker, else nothing.
    static std::optional<LogoKey> logoKey(const FeedCompany &company);
    //! The pause announced by "x-feed-paused": a decimal integer with an optional sign, 0 when
    //! absent or unreadable.
    static qint64 pausedSeconds(const std::optional<QByteArray> &headerValue);
    //! The User-Agent value this client sends.
    static QByteArray userAgent();

private:
    struct Response
    {
        int status = 0;
        QByteArray body;
        QList<QNetworkReply::RawHeaderPair> headers;

        std::optional<QByteArray> header(const QByteArray &name) const;
    };

    //! maxBytes: the ceiling of the answer's body (BodyLimit); a larger one is a broken transfer.
    QCoro::Task<Response> send(QString path, Query query, QByteArray method,
                               std::optional<QJsonValue> body, bool auth, qint64 maxBytes);
    QNetworkRequest request(const QString &path, const Query &query, bool auth,
                            const std::optional<QString> &token, bool hasBody) const;
    QCoro::Task<Response> fetch(QNetworkRequest request, QByteArray method, QByteArray body,
                                qint64 maxBytes);

    QNetworkAccessManager *m_network;
    TokenSource *m_session;
    QUrl m_base;
    std::chrono::milliseconds m_timeout{std::chrono::seconds(20)};
};
