#include "Stamp.h"

#include <QLocale>

namespace {

constexpr double SecondsPerMinute = 60;
constexpr double SecondsPerHour = 3600;
constexpr double SecondsPerDay = 86400;

} // namespace

QString Stamp::ago(const QDateTime &date, const QDateTime &now)
{
    // An unreadable instant plays the part of "not a number": it fails every comparison below
    // and so reads as "now".
    if (!date.isValid() || !now.isValid()) {
        return QStringLiteral("now");
    }
    // Seconds as a fraction, so that 59.9 seconds is still under a minute.
    const double seconds = double(date.msecsTo(now)) / 1000.0;
    if (!(seconds >= SecondsPerMinute)) {
        return QStringLiteral("now");
    }
    if (seconds < SecondsPerHour) {
        return QString::number(qint64(seconds / SecondsPerMinute)) + QLatin1Char('m');
    }
    if (seconds < SecondsPerDay) {
        return QString::number(qint64(seconds / SecondsPerHour)) + QLatin1Char('h');
    }
    return day(date);
}

QString Stamp::day(const QDateTime &date)
{
    return QLocale().toString(date.toLocalTime(), QStringLiteral("MMM d"));
}
