/*
 * Turns fixed-layout timestamp text into UTC instants. The strict reading checks length and
 * separators, then digits, then the calendar; the prefix reading only cuts and adapts its text
 * before handing it on, so both obey the same rules.
 */
#include "DBDate.h"

#include <QString>
#include <QTimeZone>

namespace {

constexpr qsizetype Length = 19;

// Reads `count` ASCII digits at `from`; -1 when any is not a digit.
int digits(QStringView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return -1;
        }
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

std::optional<QDateTime> DBDate::parse(QStringView text)
{
    // The length is tested first because the indexing after it needs all 19 characters.
    if (text.size() != Length || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' ||
        text[13] != u':' || text[16] != u':') {
        return std::nullopt;
    }
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    // Catches the -1 of digits, and the year 0000 too.
    if (year < 1 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // Well-formed digits can still name no real time, such as 2024-02-30 or 24:00:00.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time, QTimeZone::utc());
}

std::optional<QDateTime> DBDate::parsePrefix(QStringView text)
{
    if (text.size() < Length) {
        return std::nullopt;
    }
    QString head = text.first(Length).toString();
    // "2024-05-01T10:20:30.123Z" arrives here cut to 19 characters and becomes "2024-05-01
    // 10:20:30".
    head.replace(u'T', u' ');
    return parse(head);
}
