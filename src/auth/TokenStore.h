#pragma once

#include "Tokens.h"

#include <QByteArray>
#include <QCoroTask>
#include <optional>

class SecretStore;

//! Keeps Tokens between runs as one JSON record in a secret store.
//!
//! The record: "idToken", "refreshToken" (strings), "expiresAt" (a number: seconds since
//! 2001-01-01T00:00:00Z, fraction allowed), and "deviceKey" and "email" only when present.
namespace TokenStore {

//! The stored tokens, or nothing (none stored, unreadable store, or a record that does not
//! decode, which is then left untouched). Never fails.
QCoro::Task<std::optional<Tokens>> load(SecretStore *secrets);
//! Replaces the stored record in place, under the label itemLabel gives; an absent value erases
//! it. Never fails; true when the secret store took the write.
QCoro::Task<bool> save(SecretStore *secrets, std::optional<Tokens> tokens);

//! What the keychain's window shows for the record: the app and the account.
QString itemLabel(const std::optional<QString> &email);

//! The stored form of tokens.
QByteArray encode(const Tokens &tokens);
//! Reads the stored form: the three required keys must be present with the right types;
//! "deviceKey" and "email" may be missing or null; other keys are ignored.
std::optional<Tokens> decode(const QByteArray &data);

//! 2001-01-01T00:00:00Z, the origin of "expiresAt".
QDateTime referenceDate();

} // namespace TokenStore
