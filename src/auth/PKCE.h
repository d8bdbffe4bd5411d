#pragma once

#include <QByteArray>
#include <QString>

//! The proof key of the browser sign-in (RFC 7636, method S256): random text and its challenge.
namespace PKCE {

//! `count` bytes from the system's secure random source, as Base64URL text without padding.
QString random(int count);
//! Standard Base64 with "+" → "-", "/" → "_" and every "=" removed.
QString base64Url(const QByteArray &bytes);
//! A fresh code verifier: 48 random bytes, 64 characters.
QString verifier();
//! A fresh state: "m." followed by 24 random bytes, 34 characters.
QString state();
//! The S256 challenge: Base64URL of the SHA-256 of the verifier's UTF-8 bytes, 43 characters.
QString challenge(const QString &verifier);

} // namespace PKCE
