/*
 * Filters the new stories down to those naming a followed company, keeping their order, and turns
 * them into alerts. The first few get an alert each, and the remainder is only counted in a
 * summary. Nothing is remembered between calls.
 */
#include "AlertPolicy.h"

namespace {

bool namesFollowedCompany(const FeedItem &story, const QSet<qint64> &followIds)
{
    for (const FeedCompany &company : story.companies) {
        if (followIds.contains(company.id)) {
            return true;
        }
    }
    return false;
}

} // namespace

QString AlertPolicy::storyTitle(const FeedItem &story)
{
    // Fewer than three tickers are all used; none gives an empty title.
    return story.tickers().mid(0, 3).join(QStringLiteral(", "));
}

QList<Alert> AlertPolicy::select(const QList<FeedItem> &stories, const QSet<qint64> &followIds)
{
    QList<Alert> alerts;
    if (stories.isEmpty() || followIds.isEmpty()) {
        return alerts;
    }
    // Points into the caller's list, which stays unchanged during the call.
    QList<const FeedItem *> qualifying;
    for (const FeedItem &story : stories) {
        if (namesFollowedCompany(story, followIds)) {
            qualifying.append(&story);
        }
    }
    // With five qualifying stories, three get their own alert and the summary counts 5 - 3 = 2.
    for (qsizetype i = 0; i < qualifying.size() && i < MaxStoryAlerts; ++i) {
        const FeedItem &story = *qualifying[i];
        alerts.append(Alert{QStringLiteral("story-%1").arg(story.id), storyTitle(story),
                            story.title, story.id, true});
    }
    if (qualifying.size() > MaxStoryAlerts) {
        alerts.append(Alert{QStringLiteral("more-%1").arg(qualifying.first()->id),
                            QStringLiteral("%1 more stories on your stocks")
                                .arg(qualifying.size() - MaxStoryAlerts),
                            QStringLiteral("Open Morvantide in the system tray to read them."),
                            std::nullopt, false});
    }
    return alerts;
}
