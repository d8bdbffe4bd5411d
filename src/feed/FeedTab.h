#pragma once

#include <QList>
#include <QString>
#include <optional>

//! The seven tabs through which the feed is read, in the order the views list them.
enum class FeedTab { following, everything, prs, insiderBuys, sec, fda, analysts };

namespace FeedTabs {

//! Every tab in declaration order.
const QList<FeedTab> &allCases();
//! The text stored under the preference "tab".
QString rawValue(FeedTab tab);
//! The tab whose raw value is exactly `raw` (case-sensitive), or nothing.
std::optional<FeedTab> fromRawValue(const QString &raw);
//! The title the views show.
QString title(FeedTab tab);
//! The service feed the tab reads.
QString slug(FeedTab tab);
//! Whether the tab filters by the followed companies (only "My stocks").
bool filtersByFollows(FeedTab tab);
//! Whether the tab can only be shown to a signed-in user.
bool needsSignIn(FeedTab tab);

} // namespace FeedTabs
