#pragma once

#include "Records.h"

#include <QByteArray>
#include <QList>

//! Strict decoding of the service's answer bodies: exact keys, no coercion, and one bad element
//! fails the whole answer. Failures throw DecodeError naming the element and key.
namespace Decoding {

//! Texts of the service longer than the views can ever show are cut at decoding (at a
//! character boundary, with no mark: the views elide them), so that a hostile page cannot make
//! the rows lay out megabytes. A title shows on at most three lines, a summary on two.
constexpr qsizetype LongestTitle = 600;
constexpr qsizetype LongestSummary = 600;
constexpr qsizetype LongestName = 200;
constexpr qsizetype LongestTicker = 32;

//! text cut to at most length UTF-16 units, never between the two halves of a surrogate pair.
QString capped(QString text, qsizetype length);

QList<FeedItem> feedItems(const QByteArray &body);
QList<FollowedCompany> followedCompanies(const QByteArray &body);
Me me(const QByteArray &body);
//! The quotes answer: an object whose "quotes" key holds the array of quotes.
QList<Quote> quotesOut(const QByteArray &body);

} // namespace Decoding
