/*
 * Joins a page's path to a base address and opens the result through the given opener.
 */
#include "Site.h"

#include "auth/BrowserOpener.h"
#include "service/Config.h"

QUrl Site::url(const QUrl &base, const QString &path)
{
    QUrl result = base;
    QString joined = base.path(QUrl::FullyDecoded);
    // Base paths "/app" and "/app/" both give "/app/news" for "news".
    if (!joined.endsWith(QLatin1Char('/'))) {
        joined.append(QLatin1Char('/'));
    }
    joined.append(path);
    result.setPath(joined, QUrl::DecodedMode);
    return result;
}

QUrl Site::url(const QString &path)
{
    return url(Config::siteBase(), path);
}

void openSite(BrowserOpener *opener, const QString &path)
{
    if (opener) {
        opener->open(Site::url(path));
    }
}
