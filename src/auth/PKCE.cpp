/*
 * Makes the sign-in's random texts and its challenge, all passed through base64Url so that they
 * need no escaping in a URL.
 */
#include "PKCE.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <vector>

QString PKCE::random(int count)
{
    // QRandomGenerator::system() reads the operating system's cryptographically secure source.
    std::vector<quint32> words((count + 3) / 4);
    // Fills whole 32-bit words, rounded up: 5 bytes take 2 words, and the 3 spare bytes are
    // dropped below.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), count);
    return base64Url(bytes);
}

QString PKCE::base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString PKCE::verifier()
{
    return random(48);
}

QString PKCE::state()
{
    return QStringLiteral("m.") + random(24);
}

QString PKCE::challenge(const QString &verifier)
{
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}
