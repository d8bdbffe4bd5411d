/*
 * Describes the feed's tabs in one constant table, which the lookups by tab index directly and
 * fromRawValue() searches.
 */
#include "FeedTab.h"

namespace {

struct TabInfo
{
    FeedTab tab;
    const char16_t *raw;
    const char16_t *title;
    const char16_t *slug;
};

// Row order matters: info() uses the enumerator's number as the index, so a row out of step with
// FeedTab yields another tab's texts. The first two rows share a slug; FeedStore::refresh() tells
// them apart by sending company ids only for following.
constexpr TabInfo Tabs[] = {
    {FeedTab::following, u"following", u"My stocks", u"all-insights"},
    {FeedTab::everything, u"everything", u"Everything", u"all-insights"},
    {FeedTab::prs, u"prs", u"Press releases", u"prs"},
    {FeedTab::insiderBuys, u"insiderBuys", u"Insider buys", u"insider-trading-purchases"},
    {FeedTab::sec, u"sec", u"SEC", u"sec"},
    {FeedTab::fda, u"fda", u"FDA", u"fda"},
    {FeedTab::analysts, u"analysts", u"Analysts", u"analyst-ratings"},
};

const TabInfo &info(FeedTab tab)
{
    return Tabs[static_cast<int>(tab)];
}

} // namespace

const QList<FeedTab> &FeedTabs::allCases()
{
    static const QList<FeedTab> all = [] {
        QList<FeedTab> tabs;
        for (const TabInfo &entry : Tabs) {
            tabs.append(entry.tab);
        }
        return tabs;
    }();
    return all;
}

QString FeedTabs::rawValue(FeedTab tab)
{
    return QString::fromUtf16(info(tab).raw);
}

// Compares exactly, case included, so "SEC" finds nothing while "sec" gives FeedTab::sec; unknown
// or empty text gives nullopt.
std::optional<FeedTab> FeedTabs::fromRawValue(const QString &raw)
{
    for (const TabInfo &entry : Tabs) {
        if (raw == QStringView(entry.raw)) {
            return entry.tab;
        }
    }
    return std::nullopt;
}

QString FeedTabs::title(FeedTab tab)
{
    return QString::fromUtf16(info(tab).title);
}

QString FeedTabs::slug(FeedTab tab)
{
    return QString::fromUtf16(info(tab).slug);
}

bool FeedTabs::filtersByFollows(FeedTab tab)
{
    return tab == FeedTab::following;
}

bool FeedTabs::needsSignIn(FeedTab tab)
{
    return tab == FeedTab::following;
}
