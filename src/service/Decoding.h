#pragma once

#include "Records.h"

#include <QByteArray>
#include <QList>

//! Strict decoding of the service's answer bodies: exact keys, no coercion, and one bad element
//! fails the whole answer. Failures throw DecodeError naming the element and key.
namespace Decoding {

QList<FeedItem> feedItems(const QByteArray &body);
QList<FollowedCompany> followedCompanies(const QByteArray &body);
Me me(const QByteArray &body);
//! The quotes answer: an object whose "quotes" key holds the array of quotes.
QList<Quote> quotesOut(const QByteArray &body);

} // namespace Decoding
