#pragma once

#include <QByteArray>
#include <QUrl>

//! Points the application started in this process at a demo service listening at base, through
//! the developer settings of the README: the service, the site, the hosted sign-in pages and the
//! identity provider's API.
inline void pointAtDemo(const QUrl &base)
{
    const QByteArray url = base.toString().toUtf8();
    qputenv("MORVANTIDE_API_BASE", url);
    qputenv("MORVANTIDE_SITE_BASE", url);
    qputenv("MORVANTIDE_COGNITO_DOMAIN", url + "auth");
    qputenv("MORVANTIDE_COGNITO_ENDPOINT", url + "idp/");
}
