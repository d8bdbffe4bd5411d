/*
 * Turns page names into addresses under a base and opens them. Every overload of Site::url ends in
 * the one taking a base and segments, so its encoding and its refusal of dot segments apply to
 * all; openAddress() then drops an empty result.
 */
#include "SitePages.h"

#include "auth/BrowserOpener.h"
#include "service/Config.h"

QUrl Site::url(const QUrl &base, const QStringList &segments)
{
    QString path = base.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/'))) {
        path.append(QLatin1Char('/'));
    }
    QStringList encoded;
    for (const QString &segment : segments) {
        if (segment == QLatin1String(".") || segment == QLatin1String("..")) {
            return {};
        }
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    }
    QUrl result = base;
    // The parts are already encoded, and this mode keeps their escapes: segment "a/b" stays
    // "a%2Fb".
    result.setPath(path + encoded.join(QLatin1Char('/')), QUrl::TolerantMode);
    return result;
}

QUrl Site::url(const QUrl &base, const QString &path)
{
    // "a/../b" splits into three segments, and the ".." makes the result empty.
    return url(base, path.split(QLatin1Char('/')));
}

QUrl Site::url(const QString &path)
{
    return url(Config::siteBase(), path);
}

QUrl Site::url(const QStringList &segments)
{
    return url(Config::siteBase(), segments);
}

namespace {

void openAddress(BrowserOpener *opener, const QUrl &address)
{
    if (opener && address.isValid() && !address.isEmpty()) {
        opener->open(address);
    }
}

} // namespace

void openSite(BrowserOpener *opener, const QString &path)
{
    openAddress(opener, Site::url(path));
}

void openSite(BrowserOpener *opener, const QStringList &segments)
{
    openAddress(opener, Site::url(segments));
}
