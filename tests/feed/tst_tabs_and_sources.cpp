// The feed tabs (raw values, titles, feeds, sign-in need) and the source label of a story.

#include "feed/FeedTab.h"
#include "feed/Source.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Pins the fixed tables behind the feed: the order and properties of the tabs, and the rules that
// turn a story's category and parser codes into a label and colour. Tabs are checked in both
// directions, from enum to raw text and back, while stories are built as a FeedItem with just the
// codes a row names and passed to Source::of(). Registering FeedTab as a meta-type here lets the
// enum be the type of a QtTest data column.
Q_DECLARE_METATYPE(FeedTab)

class TestTabsAndSources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void allCasesInOrder()
    {
        // The comparison covers order as well as content, so adding or moving a tab means editing
        // this list; a new tab also needs a row in tabs_data().
        const QList<FeedTab> expected{FeedTab::following,   FeedTab::everything, FeedTab::prs,
                                      FeedTab::insiderBuys, FeedTab::sec,        FeedTab::fda,
                                      FeedTab::analysts};
        QCOMPARE(FeedTabs::allCases(), expected);
    }

    void tabs_data()
    {
        QTest::addColumn<FeedTab>("tab");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("slug");
        QTest::addColumn<bool>("followsOnly");

        // "following" and "everything" share the slug "all-insights" and differ in the follows
        // flag, so a slug does not identify a tab; the raw value does.
        QTest::newRow("following")
            << FeedTab::following << u"following"_s << u"My stocks"_s << u"all-insights"_s << true;
        QTest::newRow("everything") << FeedTab::everything << u"everything"_s << u"Everything"_s
                                    << u"all-insights"_s << false;
        QTest::newRow("prs") << FeedTab::prs << u"prs"_s << u"Press releases"_s << u"prs"_s
                             << false;
        QTest::newRow("insiderBuys")
            << FeedTab::insiderBuys << u"insiderBuys"_s << u"Insider buys"_s
            << u"insider-trading-purchases"_s << false;
        QTest::newRow("sec") << FeedTab::sec << u"sec"_s << u"SEC"_s << u"sec"_s << false;
        QTest::newRow("fda") << FeedTab::fda << u"fda"_s << u"FDA"_s << u"fda"_s << false;
        QTest::newRow("analysts") << FeedTab::analysts << u"analysts"_s << u"Analysts"_s
                                  << u"analyst-ratings"_s << false;
    }

    void tabs()
    {
        QFETCH(FeedTab, tab);
        QFETCH(QString, raw);
        QFETCH(QString, title);
        QFETCH(QString, slug);
        QFETCH(bool, followsOnly);
        QCOMPARE(FeedTabs::rawValue(tab), raw);
        // The expected side is wrapped in std::optional because fromRawValue() can also return no
        // tab, and QCOMPARE wants the same type on both sides.
        QCOMPARE(FeedTabs::fromRawValue(raw), std::optional<FeedTab>(tab));
        QCOMPARE(FeedTabs::title(tab), title);
        QCOMPARE(FeedTabs::slug(tab), slug);
        QCOMPARE(FeedTabs::filtersByFollows(tab), followsOnly);
        // One column serves both questions: the tab that filters by follows is also the one that
        // needs sign-in. A tab where the two differ would need a column of its own.
        QCOMPARE(FeedTabs::needsSignIn(tab), followsOnly);
    }

    // Near misses of real raw values: wrong case, a shortened name and a trailing space. Lookup
    // must be exact, with no trimming or case folding, and give no tab instead of a default.
    void unknownRawValues()
    {
        for (const QString &raw : {u"InsiderBuys"_s, u"insider"_s, u""_s, u"everything "_s}) {
            QVERIFY2(!FeedTabs::fromRawValue(raw), qPrintable(raw));
        }
    }

    void sources_data()
    {
        // The codes are QVariant so that a row can leave one out: an invalid QVariant means the
        // field is not set, which is different from a code of 0.
        QTest::addColumn<QVariant>("category");
        QTest::addColumn<QVariant>("parser");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("color");

        const QVariant none;
        const QColor insider(255, 150, 97), blue(90, 189, 242), amber(241, 196, 94),
            green(97, 218, 146), violet(191, 155, 252), muted(174, 177, 182);
        QTest::newRow("no codes") << none << none << u"NEWS"_s << muted;
        // Category rules come before parser rules. Parser 1 alone gives PR, yet with category 60
        // the label is INSIDER.
        QTest::newRow("category 60 beats parser 1")
            << QVariant(60) << QVariant(1) << u"INSIDER"_s << insider;
        QTest::newRow("category 15 beats parser 6")
            << QVariant(15) << QVariant(6) << u"INSIDER"_s << insider;
        QTest::newRow("category 16") << QVariant(16) << none << u"INSIDER"_s << insider;
        QTest::newRow("category 22") << QVariant(22) << none << u"INSIDER"_s << insider;
        QTest::newRow("category 23") << QVariant(23) << none << u"13D/G"_s << blue;
        // 13D/G has the same blue as SEC below, so the colour alone does not tell the labels
        // apart.
        QTest::newRow("category 24 alone") << QVariant(24) << none << u"13D/G"_s << blue;
        // Category 7 has no rule, so the parser decides and 12 gives PR. Mixing up the two code
        // spaces would show, since parser 7 stands for FDA.
        QTest::newRow("other category leaves parser rules")
            << QVariant(7) << QVariant(12) << u"PR"_s << amber;
        QTest::newRow("parser 1") << none << QVariant(1) << u"PR"_s << amber;
        QTest::newRow("parser 26") << none << QVariant(26) << u"PR"_s << amber;
        // 21 lies between PR codes 1 and 26 but gets the fallback NEWS, so the PR codes cannot be
        // treated as one unbroken range.
        QTest::newRow("parser 21") << none << QVariant(21) << u"NEWS"_s << muted;
        QTest::newRow("parser 5") << none << QVariant(5) << u"FDA"_s << green;
        QTest::newRow("parser 7") << none << QVariant(7) << u"FDA"_s << green;
        QTest::newRow("parser 6") << none << QVariant(6) << u"SEC"_s << blue;
        QTest::newRow("parser 8") << none << QVariant(8) << u"ANALYST"_s << violet;
        QTest::newRow("parser 11") << none << QVariant(11) << u"ANALYST"_s << violet;
        QTest::newRow("parser 27") << none << QVariant(27) << u"NEWS"_s << muted;
    }

    void sources()
    {
        QFETCH(QVariant, category);
        QFETCH(QVariant, parser);
        QFETCH(QString, label);
        QFETCH(QColor, color);
        FeedItem item;
        // The field is assigned only when the row has a code; otherwise the item keeps the state a
        // new FeedItem has, which is what the rows without codes test.
        if (category.isValid()) {
            item.category = category.toLongLong();
        }
        if (parser.isValid()) {
            item.parser = parser.toLongLong();
        }
        const Source::Label source = Source::of(item);
        QCOMPARE(source.label, label);
        QCOMPARE(source.color, color);
    }

    void prParsers()
    {
        QCOMPARE(Source::prParsers().size(), 18);
        // These codes must stay out of the PR set: 5 to 8 and 11 have labels of their own above,
        // and 21 falls back to NEWS. The numbers 1 to 26 without these eight make 18, the size
        // checked above, but the test does not spell out which 18 codes are in the set.
        for (qint64 code : {5, 6, 7, 8, 9, 10, 11, 21}) {
            QVERIFY(!Source::prParsers().contains(code));
        }
    }
};

// QColor is a plain value type, so the colours can be compared without a QGuiApplication.
QTEST_GUILESS_MAIN(TestTabsAndSources)
#include "tst_tabs_and_sources.moc"
