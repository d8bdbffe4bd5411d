#pragma once

#include <QString>
#include <QUrl>

class BrowserOpener;

//! Pages of the service's web site.
namespace Site {

//! base with path appended as one path component; characters that cannot stand in a path
//! ("?", "#", "%", spaces) are percent-encoded, slashes inside path are kept.
QUrl url(const QUrl &base, const QString &path);
//! The page at path under the site's base address.
QUrl url(const QString &path);

} // namespace Site

//! Opens the site page at path in the default browser; a failure is ignored.
void openSite(BrowserOpener *opener, const QString &path);
