// Which new stories raise desktop alerts, as a pure table: the stories handed over by the merge
// step (already newer than the last seen and the last notified story), the followed companies,
// and the alerts that come out, in posting order.

#include "feed/AlertPolicy.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Checks AlertPolicy::select as a pure function, with no server, clock or shared state between
// rows. The helpers build input stories and the alerts expected for them from the same ids and
// tickers, so the wording in story() and storyAlert() has to stay in step. Qt Test runs
// select_data() first, then select() once for each row, which compares the result with the
// expected list by position and field by field.
Q_DECLARE_METATYPE(Alert)

namespace {

// Company ids by ticker; ZED is never followed, "-" is a company without a ticker (id 5).
qint64 companyId(const QString &ticker)
{
    static const QHash<QString, qint64> ids{{u"ACME"_s, 1}, {u"BETA"_s, 2}, {u"GAMA"_s, 3},
                                            {u"DELT"_s, 4}, {u"-"_s, 5},    {u"ZED"_s, 9}};
    // A ticker missing from the table gives 0, which no row follows, so a new ticker needs its
    // entry here first.
    return ids.value(ticker);
}

FeedItem story(qint64 id, const QStringList &tickers)
{
    FeedItem item;
    item.id = id;
    item.title = u"Story %1"_s.arg(id);
    for (const QString &ticker : tickers) {
        FeedCompany company;
        company.id = companyId(ticker);
        // For "-" the ticker stays unset while the id is still 5, so such a company can be
        // followed but adds nothing to a title.
        if (ticker != u"-") {
            company.ticker = ticker;
        }
        item.companies.append(company);
    }
    return item;
}

Alert storyAlert(qint64 id, const QString &title)
{
    return Alert{u"story-%1"_s.arg(id), title, u"Story %1"_s.arg(id), id, true};
}

// firstId is the newest story that got an alert, not the first one left out: with 110 down to 103
// the summary is "more-110", though it stands for 107 to 103.
Alert summary(qint64 firstId, const QString &title)
{
    return Alert{u"more-%1"_s.arg(firstId), title,
                 u"Open Morvantide in the system tray to read them."_s, std::nullopt, false};
}

} // namespace

class TestAlertPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void select_data();
    void select();
};

void TestAlertPolicy::select_data()
{
    QTest::addColumn<QList<FeedItem>>("stories");
    QTest::addColumn<QSet<qint64>>("followIds");
    QTest::addColumn<QList<Alert>>("expected");

    // DELT (4) is outside this set, but that is not why the first row's title lacks it: "ZED,
    // BETA" below keeps an unfollowed ticker. The title stops after three tickers.
    const QSet<qint64> followed{1, 2, 3};

    // Last seen 100, page 105, 104, 103, 99: the merge hands over the three above 100.
    QTest::newRow("105, 104, 103: three story alerts, no summary")
        << QList<FeedItem>{story(105, {u"ACME"_s, u"BETA"_s, u"GAMA"_s, u"DELT"_s}),
                           story(104, {u"BETA"_s}), story(103, {u"GAMA"_s})}
        << followed
        << QList<Alert>{storyAlert(105, u"ACME, BETA, GAMA"_s), storyAlert(104, u"BETA"_s),
                        storyAlert(103, u"GAMA"_s)};

    QList<FeedItem> eight;
    // Counts down because stories come newest first; 110 to 103 is eight, less three shown leaves
    // five.
    for (qint64 id = 110; id >= 103; --id) {
        eight.append(story(id, {u"ACME"_s}));
    }
    QTest::newRow("110 down to 103: three and a summary of five")
        << eight << followed
        << QList<Alert>{storyAlert(110, u"ACME"_s), storyAlert(109, u"ACME"_s),
                        storyAlert(108, u"ACME"_s),
                        summary(110, u"5 more stories on your stocks"_s)};

    QTest::newRow("exactly four: a summary of one")
        << QList<FeedItem>{story(104, {u"ACME"_s}), story(103, {u"BETA"_s}),
                           story(102, {u"GAMA"_s}), story(101, {u"ACME"_s})}
        << followed
        << QList<Alert>{storyAlert(104, u"ACME"_s), storyAlert(103, u"BETA"_s),
                        storyAlert(102, u"GAMA"_s),
                        summary(104, u"1 more stories on your stocks"_s)};

    // Four stories qualify (119, 117, 116, 115), so the summary counts 4 - 3 = 1 and takes its id
    // from 119, not from the unfollowed 120.
    QTest::newRow("only stories about followed companies count, in order")
        << QList<FeedItem>{story(120, {u"ZED"_s}),  story(119, {u"ACME"_s}),
                           story(118, {u"ZED"_s}),  story(117, {u"ZED"_s, u"BETA"_s}),
                           story(116, {u"GAMA"_s}), story(115, {u"ACME"_s})}
        << followed
        << QList<Alert>{storyAlert(119, u"ACME"_s), storyAlert(117, u"ZED, BETA"_s),
                        storyAlert(116, u"GAMA"_s),
                        summary(119, u"1 more stories on your stocks"_s)};

    QTest::newRow("followed company without a ticker: empty title")
        << QList<FeedItem>{story(130, {u"-"_s})} << QSet<qint64>{5}
        << QList<Alert>{storyAlert(130, QString())};

    QTest::newRow("none qualifies")
        << QList<FeedItem>{story(140, {u"ZED"_s}), story(139, {})} << followed << QList<Alert>{};
    // An empty set means no alerts, not alerts for every company.
    QTest::newRow("following nobody")
        << QList<FeedItem>{story(150, {u"ACME"_s})} << QSet<qint64>{} << QList<Alert>{};
    QTest::newRow("no stories") << QList<FeedItem>{} << followed << QList<Alert>{};
}

void TestAlertPolicy::select()
{
    QFETCH(QList<FeedItem>, stories);
    QFETCH(QSet<qint64>, followIds);
    QFETCH(QList<Alert>, expected);

    const QList<Alert> alerts = AlertPolicy::select(stories, followIds);
    // A differing size ends the test here, which keeps expected[i] in range below.
    QCOMPARE(alerts.size(), expected.size());
    for (qsizetype i = 0; i < alerts.size(); ++i) {
        QCOMPARE(alerts[i].identifier, expected[i].identifier);
        QCOMPARE(alerts[i].title, expected[i].title);
        QCOMPARE(alerts[i].body, expected[i].body);
        QCOMPARE(alerts[i].storyId, expected[i].storyId);
        QCOMPARE(alerts[i].sound, expected[i].sound);
    }
}

QTEST_GUILESS_MAIN(TestAlertPolicy)
#include "tst_alertpolicy.moc"
