#pragma once

#include <QDateTime>
#include <QString>

//! How long ago a story came out, as the rows print it.
namespace Stamp {

//! "now" under a minute (also for a date after now or a date that cannot be read), then whole
//! minutes ("1m" to "59m"), whole hours ("1h" to "23h"), and from a day on the date itself.
QString ago(const QDateTime &date, const QDateTime &now);

//! The date as "MMM d" (abbreviated month in the user's locale, day without a leading zero) in
//! the local time zone.
QString day(const QDateTime &date);

} // namespace Stamp
