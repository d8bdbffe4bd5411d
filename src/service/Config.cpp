/*
 * Resolves the addresses and identifiers the client runs with, from values compiled in and from
 * environment variables. Most overridable addresses go through overrideFor, the API base through
 * apiBaseFor, and the results sit in function-local statics, so a change of the environment after
 * the first call has no effect. The API base falls back on siteBase, so an overridden site moves
 * the API with it. The session key is built from the two resolved provider addresses.
 */
#include "Config.h"

#include "ConfigValues.h"

#include <QHostAddress>
#include <QtGlobal>

namespace {

QUrl builtIn(const char *value)
{
    return QUrl(QString::fromUtf8(value), QUrl::StrictMode);
}

// A variable set to nothing gives an empty string here, not nullopt; overrideFor treats both as no
// override.
std::optional<QString> environment(const char *name)
{
    if (!qEnvironmentVariableIsSet(name)) {
        return std::nullopt;
    }
    return qEnvironmentVariable(name);
}

} // namespace

bool Config::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // QHostAddress reads address literals only and looks up no names, so any other host name gives
    // a null address and counts as not loopback.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl Config::overrideFor(const std::optional<QString> &environmentValue, const QUrl &builtIn)
{
    if (!environmentValue || environmentValue->isEmpty()) {
        return builtIn;
    }
    const QUrl url(*environmentValue, QUrl::StrictMode);
    // A relative address or one without a host, such as "localhost" with no scheme, falls back to
    // the built-in one.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return builtIn;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https" || (scheme == u"http" && isLoopbackHost(url.host()))) {
        return url;
    }
    return builtIn;
}

QString Config::sessionKeyFor(const QUrl &cognitoEndpoint, const QUrl &cognitoDomain)
{
    const QString key = QStringLiteral("session");
    // The addresses are compared, not the variables, so an override equal to the built-in address
    // keeps the plain key.
    if (cognitoEndpoint == builtIn(MORVANTIDE_COGNITO_ENDPOINT) &&
        cognitoDomain == builtIn(MORVANTIDE_COGNITO_DOMAIN)) {
        return key;
    }
    // Fully encoded addresses contain no space, so the separators keep the two parts distinct.
    return key + u' ' + cognitoEndpoint.toString(QUrl::FullyEncoded) + u' ' +
           cognitoDomain.toString(QUrl::FullyEncoded);
}

QString Config::sessionKey()
{
    return sessionKeyFor(cognitoEndpoint(), cognitoDomain());
}

QUrl Config::apiBaseFor(const std::optional<QString> &environmentValue)
{
    if (environmentValue && !environmentValue->isEmpty()) {
        const QUrl url(*environmentValue, QUrl::StrictMode);
        if (url.isValid()) {
            return url;
        }
    }
    return siteBase();
}

QUrl Config::apiBase()
{
    static const QUrl base = [] {
        std::optional<QString> value;
        if (qEnvironmentVariableIsSet("MORVANTIDE_API_BASE")) {
            value = qEnvironmentVariable("MORVANTIDE_API_BASE");
        }
        return apiBaseFor(value);
    }();
    return base;
}

QUrl Config::siteBase()
{
    static const QUrl url =
        overrideFor(environment("MORVANTIDE_SITE_BASE"), builtIn(MORVANTIDE_SITE_BASE));
    return url;
}

QUrl Config::cognitoDomain()
{
    static const QUrl url =
        overrideFor(environment("MORVANTIDE_COGNITO_DOMAIN"), builtIn(MORVANTIDE_COGNITO_DOMAIN));
    return url;
}

QUrl Config::cognitoEndpoint()
{
    static const QUrl url = overrideFor(environment("MORVANTIDE_COGNITO_ENDPOINT"),
                                        builtIn(MORVANTIDE_COGNITO_ENDPOINT));
    return url;
}

QString Config::cognitoClientId()
{
    return QStringLiteral(MORVANTIDE_COGNITO_CLIENT_ID);
}

QString Config::siteDisplayHost()
{
    return QStringLiteral(MORVANTIDE_SITE_DISPLAY_HOST);
}

QString Config::appId()
{
    return QStringLiteral(MORVANTIDE_APP_ID);
}

QString Config::keychainService()
{
    return appId();
}

QString Config::version()
{
    const QString compiled = QStringLiteral(MORVANTIDE_VERSION);
    return compiled.isEmpty() ? QStringLiteral("dev") : compiled;
}

QUrl Config::updateFeedUrl()
{
    static const QUrl url = overrideFor(environment("MORVANTIDE_UPDATE_FEED_URL"),
                                        builtIn(MORVANTIDE_UPDATE_FEED_URL));
    return url;
}
