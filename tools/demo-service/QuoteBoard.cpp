/*
 * Works out a price from the ticker, the seed and the clock alone, storing nothing, so equal
 * inputs give equal quotes. Separate slices of the ticker's hash set its base price, phase and
 * speed, and sine waves over the day and the time of day move the price around that base.
 */
#include "QuoteBoard.h"

#include <cmath>

namespace {

// FNV-1a, so prices stay the same across Qt versions and runs (qHash is seeded per process).
quint64 fingerprint(const QString &text, quint64 seed)
{
    quint64 hash = 1469598103934665603ULL ^ seed;
    for (const QChar c : text) {
        hash ^= c.unicode();
        hash *= 1099511628211ULL;
    }
    return hash;
}

double unit(quint64 hash, int shift)
{
    // Maps 16 bits of the hash to 0..1 with both ends included, so the base price lies between 5
    // and 400.
    return double((hash >> shift) & 0xffff) / 65535.0;
}

double rounded(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

} // namespace

QuoteBoard::Quote QuoteBoard::quote(const QString &ticker, const QDateTime &now) const
{
    const quint64 hash = fingerprint(ticker.toUpper(), m_seed);
    const double base = 5.0 + 395.0 * unit(hash, 0);
    const double phase = 6.283 * unit(hash, 16);
    const double speed = 0.5 + unit(hash, 32);
    const qint64 seconds = now.toSecsSinceEpoch();
    // Whole days since the epoch: 90000 seconds give day 1 and 1.0 hours, so the previous close
    // changes only at midnight UTC.
    const double day = double(seconds / 86400);
    const double hours = double(seconds % 86400) / 3600.0;

    const double previousClose = base * (1.0 + 0.04 * std::sin(day * 1.7 + phase));
    const double intraday = 0.03 * std::sin(hours * speed + phase) +
                            0.005 * std::sin(double(seconds) / 300.0 + phase * 2);
    const double price = rounded(previousClose * (1.0 + intraday), 2);
    return {price, rounded(price / previousClose - 1.0, 4)};
}
