/*
 * Builds the addresses and the form body of the browser sign-in from the arguments alone, keeping
 * no state between calls. The redirect, authorize and token addresses all go through appendPath.
 * Pass the same redirect address to authorizeUrl and tokenBody: OAuth has the provider compare the
 * two, and both write it with QUrl::FullyEncoded so that the texts match.
 */
#include "OAuthRequests.h"

#include <QList>
#include <QPair>

QUrl OAuthRequests::appendPath(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString joined = base.path();
    // An empty base path becomes "/", and "/a" becomes "/a/"; a path that already ends in "/" gets
    // no second one.
    if (!joined.endsWith(u'/')) {
        joined += u'/';
    }
    url.setPath(joined + path);
    return url;
}

QUrl OAuthRequests::redirectUri(const QUrl &siteBase)
{
    return appendPath(siteBase, QStringLiteral("api/auth/google/callback"));
}

QUrl OAuthRequests::authorizeUrl(const QUrl &cognitoDomain, const QString &provider,
                                 const QString &clientId, const QUrl &redirectUri,
                                 const QString &state, const QString &challenge)
{
    const QList<QPair<QByteArray, QString>> items{
        {"identity_provider", provider},
        {"response_type", QStringLiteral("code")},
        {"client_id", clientId},
        {"redirect_uri", redirectUri.toString(QUrl::FullyEncoded)},
        {"scope", QStringLiteral("openid email profile")},
        {"state", state},
        {"code_challenge", challenge},
        {"code_challenge_method", QStringLiteral("S256")},
    };
    QByteArray query;
    for (const auto &[name, value] : items) {
        if (!query.isEmpty()) {
            query += '&';
        }
        // Only the unreserved characters stay as they are, so "&", "=", "+" and spaces in a
        // value can never be read as delimiters; a space becomes %20.
        query += name + '=' + value.toUtf8().toPercentEncoding();
    }
    QUrl url = appendPath(cognitoDomain, QStringLiteral("oauth2/authorize"));
    // The query is already percent-encoded ASCII, so the Latin-1 conversion loses nothing, and
    // strict mode keeps QUrl from trying to repair it.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QUrl OAuthRequests::tokenUrl(const QUrl &cognitoDomain)
{
    return appendPath(cognitoDomain, QStringLiteral("oauth2/token"));
}

QByteArray OAuthRequests::formEncode(const QString &value)
{
    // toPercentEncoding keeps "-", ".", "_" and "~" by default; name them to encode them too.
    return value.toUtf8().toPercentEncoding(QByteArray(), "-._~");
}

QByteArray OAuthRequests::tokenBody(const QString &clientId, const QString &code,
                                    const QUrl &redirectUri, const QString &verifier)
{
    const QList<QPair<QByteArray, QString>> fields{
        {"grant_type", QStringLiteral("authorization_code")},
        {"client_id", clientId},
        {"code", code},
        {"redirect_uri", redirectUri.toString(QUrl::FullyEncoded)},
        {"code_verifier", verifier},
    };
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty()) {
            body += '&';
        }
        // A verifier "a-b" goes out as "a%2Db"; form decoding restores it, so its hash still
        // matches the challenge sent with the authorize request.
        body += name + '=' + formEncode(value);
    }
    return body;
}
