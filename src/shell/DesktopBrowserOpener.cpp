/*
 * Leaves opening a URL to Qt's desktop services.
 */
#include "DesktopBrowserOpener.h"

#include <QDesktopServices>

bool DesktopBrowserOpener::open(const QUrl &url)
{
    // True means the request was handed over, not that a page loaded.
    return QDesktopServices::openUrl(url);
}
