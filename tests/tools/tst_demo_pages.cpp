// The site's pages the app opens on a click (a story, a company), as the demo service serves
// them over loopback.

#include "LoopbackClient.h"
#include "TestDemoService.h"

#include <QJsonArray>
#include <QTest>

using namespace Qt::StringLiterals;

// Each test function gets a fresh service from init(), with two scripted stories, while m_client
// lives as long as the test object.
class TestDemoPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void pages_data();
    void pages();
    void everyGeneratedStoryHasAPage();

private:
    std::unique_ptr<TestDemoService> m_demo;
    LoopbackClient m_client;
};

void TestDemoPages::init()
{
    m_demo = std::make_unique<TestDemoService>();
    const CompanyUniverse &companies = m_demo->service().companies();
    // 125 seconds before 09:30:00 is 09:27:55, and the story page has to show 09:27 UTC: the
    // seconds are cut off, not rounded.
    const QDateTime at = TestDemoService::startTime().addSecs(-125);
    // The title holds angle brackets, quotes, an ampersand and an apostrophe. The results of
    // byTicker are dereferenced at once, so ACME and BETA must stay in the company universe.
    StoryStream::Story hostile =
        StoryStream::story(700002, u"ACME <script>alert(\"x\")</script> & Sons' \"deal\""_s, at,
                           {*companies.byTicker(u"ACME"_s), *companies.byTicker(u"BETA"_s)});
    hostile.json.insert(u"summary"_s, u"Summary with <b>markup</b> & more."_s);
    m_demo->service().scriptStories(
        {hostile, StoryStream::story(700001, u"Quiet day"_s, at.addSecs(-60), {})});
}

void TestDemoPages::cleanup()
{
    m_demo.reset();
}

void TestDemoPages::pages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    // Each must be in the page; the raw markup of a headline or summary never is.
    QTest::addColumn<QStringList>("contains");

    // Double quotes are escaped but the apostrophe is not, as QString::toHtmlEscaped does it.
    const QStringList hostileStory{
        u"<h1>ACME &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; Sons' &quot;deal&quot;</h1>"_s,
        u"<title>ACME &lt;script&gt;"_s,
        u"href=\"/company/ACME\""_s,
        u"href=\"/company/BETA\""_s,
        u"Summary with &lt;b&gt;markup&lt;/b&gt; &amp; more."_s,
        u"2026-12-16 09:27 UTC"_s};
    QTest::newRow("story") << u"insight/700002"_s << 200 << hostileStory;
    QTest::newRow("story without companies or summary")
        << u"insight/700001"_s << 200 << QStringList{u"<h1>Quiet day</h1>"_s, u"No summary."_s};
    QTest::newRow("company") << u"company/ACME"_s << 200
                             << QStringList{u"href=\"/insight/700002\""_s,
                                            u"ACME &lt;script&gt;"_s};
    QTest::newRow("company in lower case")
        << u"company/acme"_s << 200 << QStringList{u"<p class=\"ticker\">ACME</p>"_s};
    // Neither scripted story names MRVS, so the company is known but its list is empty.
    QTest::newRow("company without stories")
        << u"company/MRVS"_s << 200 << QStringList{u"No stories yet."_s};
    QTest::newRow("unknown id") << u"insight/700003"_s << 404 << QStringList{};
    QTest::newRow("not an id") << u"insight/70000x"_s << 404 << QStringList{};
    // Read as a number this would be 700002, which exists; only the plain spelling of an id has a
    // page.
    QTest::newRow("leading zero") << u"insight/0700002"_s << 404 << QStringList{};
    // Twenty nines exceed the largest unsigned 64-bit value, 18446744073709551615, so the id must
    // be refused rather than wrap to some other one.
    QTest::newRow("id beyond any int") << u"insight/99999999999999999999"_s << 404 << QStringList{};
    QTest::newRow("no id") << u"insight/"_s << 404 << QStringList{};
    QTest::newRow("unknown ticker") << u"company/NOPE"_s << 404 << QStringList{};
    // The path decodes to a bold tag, which the 404 page must not repeat raw; pages() checks that
    // for every row.
    QTest::newRow("markup as ticker") << u"company/%3Cb%3E"_s << 404 << QStringList{};
    QTest::newRow("no ticker") << u"company/"_s << 404 << QStringList{};
}

void TestDemoPages::pages()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QStringList, contains);

    // The path is appended as text and parsed strictly, so the row's percent-encoding goes out as
    // written.
    const LoopbackAnswer answer =
        m_client.get(QUrl(m_demo->baseUrl().toString() + path, QUrl::StrictMode));
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
    const QString page = QString::fromUtf8(answer.body);
    QVERIFY2(page.startsWith(u"<!DOCTYPE html>"_s), qPrintable(page));
    for (const QString &text : contains)
        QVERIFY2(page.contains(text), qPrintable(text + u"\n---\n"_s + page));
    // No closing bracket in the search, so a script tag with attributes would be caught as well.
    QVERIFY(!page.contains(u"<script"_s));
    QVERIFY(!page.contains(u"<b>"_s));
}

void TestDemoPages::everyGeneratedStoryHasAPage()
{
    // The generated stream, not a script: its newest stories and the companies they name.
    TestDemoService demo;
    const QList<StoryStream::Story> stories = demo.service().stories();
    // The list runs from oldest to newest, hence the reverse walk; it needs at least ten stories.
    for (auto it = stories.crbegin(); it != stories.crbegin() + 10; ++it) {
        const LoopbackAnswer page = m_client.get(demo.url(u"insight/"_s + QString::number(it->id)));
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains(it->json[u"title"].toString().toHtmlEscaped().toUtf8()));
        for (const QJsonValue &company : it->json[u"companies"].toArray()) {
            const QString ticker = company[u"ticker"].toString();
            // Without a ticker there is no company address to link to, so no page is expected.
            if (ticker.isEmpty())
                continue;
            QVERIFY2(page.body.contains("href=\"/company/" + ticker.toUtf8() + '"'),
                     qPrintable(ticker));
            QCOMPARE(m_client.get(demo.url(u"company/"_s + ticker)).status, 200);
        }
    }
}

QTEST_MAIN(TestDemoPages)
#include "tst_demo_pages.moc"
