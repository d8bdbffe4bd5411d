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

//! The three addresses below are built in; for a demo run against a local stand-in, the
//! environment variables MORVANTIDE_SITE_BASE, MORVANTIDE_COGNITO_DOMAIN and
//! MORVANTIDE_COGNITO_ENDPOINT replace them when set and parsable (read once, on first use).
QUrl siteBase();
QUrl cognitoDomain();
QUrl cognitoEndpoint();
//! The rule behind those overrides: the environment's value when set, non-empty and parsable,
//! else the built-in address.
QUrl overrideFor(const std::optional<QString> &environmentValue, const QUrl &builtIn);
QString cognitoClientId();
QString siteDisplayHost();
//! The application id in reverse-DNS form: D-Bus name, settings and keychain service.
QString appId();
QString keychainService();
//! The project version, or "dev" when the build gives none.
QString version();
//! The JSON feed that the update check reads.
QUrl updateFeedUrl();

} // namespace Config
