/*
 * Turns addresses from text into URLs and back, with fromText() as the single test of what counts
 * as one.
 */
#include "OpenUrls.h"

std::optional<QUrl> OpenUrls::fromText(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // "feed.html" is valid but has no scheme, so it yields nothing.
    if (url.isValid() && !url.isRelative()) {
        return url;
    }
    return std::nullopt;
}

QList<QUrl> OpenUrls::fromTexts(const QStringList &texts)
{
    QList<QUrl> urls;
    for (const QString &text : texts) {
        if (const std::optional<QUrl> url = fromText(text)) {
            urls.append(*url);
        }
    }
    return urls;
}

QString OpenUrls::toText(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}
