/*
 * Works out a story's date and tickers from its raw fields on each call, caching nothing.
 */
#include "Records.h"

#include "Clock.h"
#include "DBDate.h"

QDateTime FeedItem::date() const
{
    if (publishedAt) {
        if (auto instant = DBDate::parsePrefix(*publishedAt)) {
            return *instant;
        }
    }
    // Reached when publishedAt is absent and also when it is present but unreadable.
    if (auto instant = DBDate::parsePrefix(discoveredAt)) {
        return *instant;
    }
    // A valid instant even here, so such a story still compares, as the oldest.
    return Clock::distantPast();
}

QStringList FeedItem::tickers() const
{
    QStringList result;
    for (const FeedCompany &company : companies) {
        if (company.ticker && !company.ticker->isEmpty()) {
            result.append(*company.ticker);
        }
    }
    return result;
}
