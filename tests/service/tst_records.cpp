// Decoding of the service's records: exact keys, strict types, whole-answer failure, and the
// two derived values of a story (its time and its tickers).

#include "service/Clock.h"
#include "service/DBDate.h"
#include "service/DecodeError.h"
#include "service/Decoding.h"

#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

// Feeds literal JSON to the Decoding functions and compares the records they return, then fills
// FeedItem values by hand to check date() and tickers(). Story bodies are built from field lists:
// story() only puts braces around them, so a caller that needs a list adds the square brackets
// itself. The table-driven tests come in pairs: the _data slot fills the rows, and Qt Test runs
// the slot of the same name once per row, which reads the columns back by name through QFETCH. A
// column's name and type must therefore match in both slots.
QByteArray story(const QByteArray &fields)
{
    return "{" + fields + "}";
}

// Leaves out summary, publishedAt, parser and category, which storyDecodes() expects to be
// optional. It has neither braces nor a trailing comma, so text appended to it must begin with a
// comma.
const QByteArray Minimal =
    R"("id": 1, "title": "t", "discoveredAt": "2026-12-16 09:30:00", "companies": [])";

// The zone is fixed to UTC so that expected values do not depend on the time zone of the machine
// running the tests.
QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storyDecodes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("hasOptionals");

        QTest::newRow("optional keys absent") << story(Minimal) << false;
        // An explicit null must give the same empty optional as an absent key.
        QTest::newRow("optional keys null")
            << story(Minimal +
                     R"(, "summary": null, "publishedAt": null, "parser": null, "category": null)")
            << false;
        // One flag covers all four optional keys, so a row has to give values for all of them or
        // for none.
        QTest::newRow("optional keys present and extra key ignored")
            << story(
                   Minimal +
                   R"(, "summary": "s", "publishedAt": "2026-12-16 09:00:00", "parser": 6, "category": 15, "url": "x")")
            << true;
    }

    void storyDecodes()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, hasOptionals);
        const QList<FeedItem> items = Decoding::feedItems("[" + body + "]");
        // QCOMPARE leaves the slot when it fails, so first() below is not reached with an empty
        // list.
        QCOMPARE(items.size(), 1);
        const FeedItem &item = items.first();
        QCOMPARE(item.id, 1);
        QCOMPARE(item.title, u"t"_s);
        QCOMPARE(item.summary.has_value(), hasOptionals);
        QCOMPARE(item.publishedAt.has_value(), hasOptionals);
        QCOMPARE(item.parser.has_value(), hasOptionals);
        QCOMPARE(item.category.has_value(), hasOptionals);
    }

    // A null name and a missing one both become nullopt. The discoveredAt of "x" is accepted
    // because decoding keeps it as text; it is read as a time only in FeedItem::date().
    void companiesDecode()
    {
        const QList<FeedItem> items = Decoding::feedItems(R"([{"id": 7, "title": "t",
            "discoveredAt": "x", "companies": [{"id": 3, "ticker": "ACME", "name": null,
            "website": "acme.com", "extra": true}, {"id": 4}]}])");
        const QList<FeedCompany> expected{
            {3, u"ACME"_s, std::nullopt, u"acme.com"_s},
            {4, std::nullopt, std::nullopt, std::nullopt},
        };
        QCOMPARE(items.first().companies, expected);
    }

    // The id is 2^53 + 1. A double cannot hold it and would round it to 9007199254740992, so this
    // fails if ids are ever read through floating point.
    void bigIdsKeepEveryDigit()
    {
        const QList<FeedItem> items = Decoding::feedItems(
            story(R"("id": 9007199254740993, "title": "t", "discoveredAt": "x", "companies": [])")
                .prepend('[')
                .append(']'));
        QCOMPARE(items.first().id, Q_INT64_C(9007199254740993));
    }

    // Each bad answer fails as a whole, with a message naming where the problem is.
    void badAnswersFail_data()
    {
        QTest::addColumn<QByteArray>("body");
        // A fragment that the error message must contain, not the whole message.
        QTest::addColumn<QString>("mentions");

        const QByteArray good = story(Minimal);
        // Positions in messages count from zero: the good story is story 0, so the faulty second
        // one is reported as story 1.
        QTest::newRow("missing discoveredAt in the second story")
            << "[" + good + R"(, {"id": 2, "title": "t", "companies": []}])"
            << u"story 1, \"discoveredAt\""_s;
        // For this required key, null is reported as missing, while the empty list in Minimal is
        // accepted.
        QTest::newRow("companies null")
            << "[" + story(R"("id": 1, "title": "t", "discoveredAt": "x", "companies": null)") + "]"
            << u"\"companies\" is missing"_s;
        QTest::newRow("id as text")
            << "[" + story(R"("id": "17", "title": "t", "discoveredAt": "x", "companies": [])") +
                   "]"
            << u"\"id\" is not a number"_s;
        QTest::newRow("id with a fraction")
            << "[" + story(R"("id": 1.5, "title": "t", "discoveredAt": "x", "companies": [])") + "]"
            << u"\"id\" is not a whole number"_s;
        QTest::newRow("title as number")
            << "[" + story(R"("id": 1, "title": 5, "discoveredAt": "x", "companies": [])") + "]"
            << u"\"title\" is not text"_s;
        QTest::newRow("company without id")
            << "[" +
                   story(
                       R"("id": 1, "title": "t", "discoveredAt": "x", "companies": [{"ticker": "A"}])") +
                   "]"
            << u"company 0"_s;
        QTest::newRow("story not an object") << QByteArray("[1]") << u"story 0"_s;
        QTest::newRow("object instead of list") << story(Minimal) << u"expected a list"_s;
        QTest::newRow("not JSON") << QByteArray("<html>oops</html>") << u"not JSON"_s;
        QTest::newRow("truncated")
            << QByteArray("[{\"id\": 1, \"title\": \"t\", \"disc") << u"not JSON"_s;
        QTest::newRow("empty body") << QByteArray() << u"not JSON"_s;
    }

    void badAnswersFail()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, mentions);
        try {
            Decoding::feedItems(body);
            // Reached only if feedItems() returns instead of throwing.
            QFAIL("decoding succeeded");
        } catch (const DecodeError &error) {
            QVERIFY2(error.message().contains(mentions), qPrintable(error.message()));
        }
    }

    void emptyListIsValid() { QVERIFY(Decoding::feedItems("[]").isEmpty()); }

    void quotesAndAccounts()
    {
        // The price is written as the whole number 12 and must still decode to the double 12.0,
        // while the text "1" below is refused.
        const QList<Quote> quotes = Decoding::quotesOut(
            R"({"quotes": [{"ticker": "ACME", "price": 12, "changePct": 0.0123}]})");
        QCOMPARE(quotes.size(), 1);
        QCOMPARE(quotes.first().price, 12.0);
        QCOMPARE(quotes.first().changePct, 0.0123);
        QVERIFY_THROWS_EXCEPTION(DecodeError, Decoding::quotesOut(R"({"quotes": null})"));
        QVERIFY_THROWS_EXCEPTION(
            DecodeError,
            Decoding::quotesOut(R"({"quotes": [{"ticker": "A", "price": "1", "changePct": 0}]})"));

        const Me me = Decoding::me(R"({"email": "a@b.c", "plan": null, "isPaid": false})");
        QCOMPARE(me.email, u"a@b.c"_s);
        QVERIFY(!me.plan);
        QVERIFY(!me.isPaid);
        QVERIFY_THROWS_EXCEPTION(DecodeError, Decoding::me(R"({"email": "a@b.c"})"));
        QVERIFY_THROWS_EXCEPTION(DecodeError, Decoding::me(R"({"email": "a@b.c", "isPaid": 1})"));

        const QList<FollowedCompany> follows =
            Decoding::followedCompanies(R"([{"id": 1, "ticker": "ACME", "name": "Acme"}])");
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // between macro arguments.
        QCOMPARE(follows, (QList<FollowedCompany>{{1, u"ACME"_s, u"Acme"_s}}));
        // A null ticker fails here, whereas a company inside a story may lack one.
        QVERIFY_THROWS_EXCEPTION(
            DecodeError,
            Decoding::followedCompanies(R"([{"id": 1, "ticker": null, "name": "Acme"}])"));
    }

    void storyDate_data()
    {
        QTest::addColumn<QVariant>("publishedAt");
        QTest::addColumn<QString>("discoveredAt");
        QTest::addColumn<QDateTime>("expected");

        // A default-constructed QVariant is invalid, which storyDate() takes as "leave publishedAt
        // unset".
        const QVariant none;
        QTest::newRow("published wins, read as UTC")
            << QVariant(u"2026-12-16 09:00:00"_s) << u"2026-12-16 10:00:00"_s
            << utc(2026, 12, 16, 9, 0, 0);
        // The offset is dropped, not applied: 09:00 at +02:00 stays 09:00 UTC instead of becoming
        // 07:00. The fraction of 250 ms is dropped as well.
        QTest::newRow("T form with fraction and zone reads the clock time as UTC")
            << QVariant(u"2026-12-16T09:00:00.250+02:00"_s) << u"x"_s << utc(2026, 12, 16, 9, 0, 0);
        // A date alone is not taken as midnight; the discovered time of 10:00 is used instead.
        QTest::newRow("date without time falls back to discovered")
            << QVariant(u"2026-12-16"_s) << u"2026-12-16 10:00:00"_s << utc(2026, 12, 16, 10, 0, 0);
        QTest::newRow("unreadable published falls back")
            << QVariant(u"16/12/2026 09:00:00"_s) << u"2026-12-16T10:00:00Z"_s
            << utc(2026, 12, 16, 10, 0, 0);
        QTest::newRow("no usable time is the distant past")
            << none << u"yesterday"_s << Clock::distantPast();
        QTest::newRow("impossible date is not a time")
            << none << u"2026-02-30 10:00:00"_s << Clock::distantPast();
        QTest::newRow("hour 24 is not a time")
            << none << u"2026-12-16 24:00:00"_s << Clock::distantPast();
        // A general number parser such as QString::toInt() would read "+2" as 2, so the fields
        // have to be checked digit by digit or by an equally strict rule.
        QTest::newRow("signs inside fields are not digits")
            << none << u"2026-+2-16 10:00:00"_s << Clock::distantPast();
    }

    void storyDate()
    {
        QFETCH(QVariant, publishedAt);
        QFETCH(QString, discoveredAt);
        QFETCH(QDateTime, expected);
        FeedItem item;
        if (publishedAt.isValid()) {
            item.publishedAt = publishedAt.toString();
        }
        item.discoveredAt = discoveredAt;
        QCOMPARE(item.date(), expected);
        // The fallback value must lie before 1970, so that a story without a usable time compares
        // as older than one dated from then on.
        QVERIFY(Clock::distantPast() < utc(1970, 1, 1, 0, 0, 0));
    }

    // Missing and empty tickers are dropped; order, duplicates and letter case are kept. Five
    // companies therefore give three entries, with ACME twice and brk.b still in lower case.
    void tickers()
    {
        FeedItem item;
        item.companies = {{1, u"ACME"_s, {}, {}},
                          {2, std::nullopt, {}, {}},
                          {3, u""_s, {}, {}},
                          {4, u"ACME"_s, {}, {}},
                          {5, u"brk.b"_s, {}, {}}};
        QCOMPARE(item.tickers(), (QStringList{u"ACME"_s, u"ACME"_s, u"brk.b"_s}));
    }

    void equalityUsesEveryField()
    {
        const FeedItem a = Decoding::feedItems("[" + story(Minimal) + "]").first();
        FeedItem b = a;
        QVERIFY(a == b);
        b.companies.append({1, {}, {}, {}});
        QVERIFY(a != b);
        // Starting again from a leaves the summary as the only difference. An empty summary must
        // not equal an absent one.
        b = a;
        b.summary = u""_s;
        QVERIFY(a != b);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
