#pragma once

#include <QString>
#include <QUrl>
#include <optional>

//! The fixed settings of this build, and the one address that the environment may change.
namespace Config {

//! The service API's base address: MORVANTIDE_API_BASE when set and parsable, else siteBase.
//! The environment is read once, on first use.
QUrl apiBase();
//! The rule behind apiBase, for a given value of MORVANTIDE_API_BASE (nothing when unset).
QUrl apiBaseFor(const std::optional<QString> &environmentValue);

//! The three addresses below are built in. For development against a local stand-in, the
//! environment variables MORVANTIDE_SITE_BASE, MORVANTIDE_COGNITO_DOMAIN and
//! MORVANTIDE_COGNITO_ENDPOINT replace them (read once, on first use); see overrideFor.
QUrl siteBase();
QUrl cognitoDomain();
QUrl cognitoEndpoint();
//! The rule behind those overrides: the environment's value when it is set and parses as an
//! absolute https address, or an http address of a loopback host (127.0.0.0/8, ::1,
//! "localhost"); else the built-in address. Passwords, codes and tokens travel to these
//! addresses, so plain HTTP may never leave the machine.
QUrl overrideFor(const std::optional<QString> &environmentValue, const QUrl &builtIn);
//! Whether a host name is this machine's loopback interface.
bool isLoopbackHost(const QString &host);

//! The keyring key of the stored session: "session" for the built-in identity provider. A
//! session from an overridden provider is kept apart, under "session" followed by a space, the
//! provider's JSON endpoint, a space and its hosted pages' address, so that the built-in
//! session is never sent to, refreshed at or erased by another provider.
QString sessionKey();
//! The rule behind sessionKey for a given pair of provider addresses.
QString sessionKeyFor(const QUrl &cognitoEndpoint, const QUrl &cognitoDomain);
QString cognitoClientId();
QString siteDisplayHost();
//! The application id in reverse-DNS form: D-Bus name, settings and keychain service.
QString appId();
QString keychainService();
//! The project version, or "dev" when the build gives none.
QString version();
//! The JSON feed that the update check reads; MORVANTIDE_UPDATE_FEED_URL replaces it by the
//! rule of the overrides above.
QUrl updateFeedUrl();

} // namespace Config
