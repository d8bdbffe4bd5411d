#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class BrowserOpener;

//! Addresses of the service's web pages (Site::url), and openSite, which opens one in the
//! default browser.
namespace Site {

//! base with the segments appended, each percent-encoded as one path segment (a "/" or "?"
//! inside a segment does not start another segment or a query). No address (an empty QUrl)
//! when a segment is "." or "..", which would climb out of the page asked for.
QUrl url(const QUrl &base, const QStringList &segments);
//! base with path appended; the slashes of path separate its segments.
QUrl url(const QUrl &base, const QString &path);
//! The page at path under the site's base address.
QUrl url(const QString &path);
QUrl url(const QStringList &segments);

} // namespace Site

//! Opens the site page at path in the default browser; a failure is ignored.
void openSite(BrowserOpener *opener, const QString &path);
//! The same for a page named by its segments, such as {"company", ticker}: text from the service
//! stays inside its segment.
void openSite(BrowserOpener *opener, const QStringList &segments);
