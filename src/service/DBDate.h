#pragma once

#include <QDateTime>
#include <QStringView>
#include <optional>

//! The service's timestamp reading: "yyyy-MM-dd HH:mm:ss", strictly, always as UTC.
namespace DBDate {

//! Parses exactly the 19-character form; anything else gives nothing.
std::optional<QDateTime> parse(QStringView text);

//! Reads the first 19 characters of a service timestamp, a "T" standing for the space; the rest
//! (fractions, zone designator) is ignored. Shorter or unreadable text gives nothing.
std::optional<QDateTime> parsePrefix(QStringView text);

} // namespace DBDate
