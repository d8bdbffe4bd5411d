/*
 * Builds an access manager whose cookie jar stores nothing and offers nothing to send.
 */
#include "Network.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace {

class NoCookies : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    // false reports that no cookie was set.
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
};

} // namespace

std::unique_ptr<QNetworkAccessManager> Network::make()
{
    auto network = std::make_unique<QNetworkAccessManager>();
    // The manager takes ownership of the jar, so the plain new needs no delete.
    network->setCookieJar(new NoCookies(network.get()));
    return network;
}
