#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

//! The addresses and the token request body of the browser sign-in, as pure functions.
namespace OAuthRequests {

//! The page of the site that the identity provider sends the browser back to; the same for
//! every provider: `siteBase`, one "/", then "api/auth/google/callback".
QUrl redirectUri(const QUrl &siteBase);

//! The hosted sign-in page: `cognitoDomain` + "oauth2/authorize" with the eight query items
//! identity_provider, response_type, client_id, redirect_uri, scope, state, code_challenge,
//! code_challenge_method, in this order, each value percent-encoded (a space is %20).
QUrl authorizeUrl(const QUrl &cognitoDomain, const QString &provider, const QString &clientId,
                  const QUrl &redirectUri, const QString &state, const QString &challenge);

//! Where the code is exchanged: `cognitoDomain` + "oauth2/token".
QUrl tokenUrl(const QUrl &cognitoDomain);

//! The form body of the code exchange; names as they are, values form-encoded.
QByteArray tokenBody(const QString &clientId, const QString &code, const QUrl &redirectUri,
                     const QString &verifier);

//! Every byte of the UTF-8 text other than an ASCII letter or digit becomes "%" and two
//! upper-case hexadecimal digits.
QByteArray formEncode(const QString &value);

//! A URL with `path` appended to the base's path, with exactly one "/" between them.
QUrl appendPath(const QUrl &base, const QString &path);

} // namespace OAuthRequests
