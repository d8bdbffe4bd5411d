#pragma once

#include "Alert.h"

#include "service/Records.h"

#include <QList>
#include <QSet>

//! Which new stories raise desktop alerts: those about followed companies, at most three
//! story alerts and one summary for the rest.
namespace AlertPolicy {

//! At most this many story alerts per pass; the rest are summed up in one alert.
constexpr int MaxStoryAlerts = 3;

//! The alerts for stories (newest first, as the service sends them) given the followed
//! company ids. Empty when nothing qualifies.
QList<Alert> select(const QList<FeedItem> &stories, const QSet<qint64> &followIds);

//! A story alert's title: the story's first three tickers joined by ", ".
QString storyTitle(const FeedItem &story);

} // namespace AlertPolicy
