/*
 * Runs UpdateChecker against a demo service that is new for each data row. A test that shapes the
 * feed does so first with setUpdateFeed, then plants a delay or fault where it needs one, and last
 * calls check(), which waits for the coroutine and returns its result. The control request and the
 * check share one network manager, so the check may reuse a connection the control request opened.
 * The version order and the redirect rule are also tested directly through static functions,
 * without any network traffic.
 */
#include "UpdateFeedControl.h"

#include "TestDemoService.h"
#include "service/Config.h"
#include "shell/update/UpdateChecker.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTest>

#include <memory>

// Test data columns store their values by metatype, so both enums are declared as such before
// addColumn and QFETCH use them.
Q_DECLARE_METATYPE(UpdateCheckResult::Outcome)
Q_DECLARE_METATYPE(UpdateCheckResult::Failure)

using Outcome = UpdateCheckResult::Outcome;
using Failure = UpdateCheckResult::Failure;

//! The update check against the demo service's feed over loopback HTTP: its three outcomes,
//! feeds that cannot be used, redirects, and answers that come late or never.
class UpdateCheckerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void outcomes_data();
    void outcomes();
    void newerVersionCarriesAddressAndNotes();
    void couldNotCheck_data();
    void couldNotCheck();
    void followsARedirectOnThisMachine();
    void redirectAllowed_data();
    void redirectAllowed();
    void lateAnswer();
    void noAnswerTimesOut_data();
    void noAnswerTimesOut();
    void compareVersions_data();
    void compareVersions();

private:
    // Drives one check to its end. waitFor spins an event loop until the coroutine finishes, so
    // the local checker outlives the task that runs in it. Tests of silence pass a short timeout;
    // the others keep the default.
    UpdateCheckResult check(const QString &current, const QUrl &feed,
                            std::chrono::milliseconds timeout = UpdateChecker::DefaultTimeout)
    {
        UpdateChecker checker(m_network.get(), feed, current, timeout);
        return QCoro::waitFor(checker.check());
    }

    std::unique_ptr<TestDemoService> m_demo;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

// QTest calls this before each data row and not just once per test function, so recorded requests
// and planted faults never carry over to the next row.
void UpdateCheckerTest::init()
{
    m_demo = std::make_unique<TestDemoService>();
    m_network = std::make_unique<QNetworkAccessManager>();
}

void UpdateCheckerTest::cleanup()
{
    m_demo->service().clearFaults();
    // The network manager goes before the service it talks to, so no reply is still open towards a
    // server that has gone. The members' declaration order would destroy them in the same
    // sequence.
    m_network.reset();
    m_demo.reset();
}

void UpdateCheckerTest::outcomes_data()
{
    // An empty value means that no version is sent to the control route, so the feed advertises
    // the service's default.
    QTest::addColumn<QString>("advertised");
    QTest::addColumn<QString>("current");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<bool>("developmentBuild");

    // The application's own pair: this build's version against the demo feed's default (the
    // same build's version).
    QTest::newRow("this build, the demo's default feed")
        << QString() << Config::version() << Outcome::UpToDate << (Config::version() == u"dev");
    QTest::newRow("same version") << QStringLiteral("1.4.2") << QStringLiteral("1.4.2")
                                  << Outcome::UpToDate << false;
    QTest::newRow("newer patch") << QStringLiteral("1.4.3") << QStringLiteral("1.4.2")
                                 << Outcome::NewerVersion << false;
    // Parts are compared as numbers: 10 is greater than 9, although as text "10" sorts before "9".
    QTest::newRow("newer by number, older by text")
        << QStringLiteral("0.10.0") << QStringLiteral("0.9.7") << Outcome::NewerVersion << false;
    // The second part decides, 4 against 5. An older release in the feed is no error and no offer,
    // just UpToDate.
    QTest::newRow("feed behind this build")
        << QStringLiteral("1.4.2") << QStringLiteral("1.5") << Outcome::UpToDate << false;
    QTest::newRow("missing parts count as zero")
        << QStringLiteral("1.5") << QStringLiteral("1.5.0") << Outcome::UpToDate << false;
    QTest::newRow("one more part")
        << QStringLiteral("1.5.0.1") << QStringLiteral("1.5") << Outcome::NewerVersion << false;
    // A build from source is not compared with releases: no offer to "update" it to an older
    // release, but the latest release is named.
    QTest::newRow("development build")
        << QStringLiteral("9.9.9") << QStringLiteral("dev") << Outcome::UpToDate << true;
}

void UpdateCheckerTest::outcomes()
{
    QFETCH(QString, advertised);
    QFETCH(QString, current);
    QFETCH(Outcome, outcome);
    QFETCH(bool, developmentBuild);

    QUrlQuery items;
    if (!advertised.isEmpty()) {
        items.addQueryItem(QStringLiteral("version"), advertised);
    }
    QVERIFY(setUpdateFeed(*m_network, *m_demo, items));

    const UpdateCheckResult result = check(current, updateFeedUrl(*m_demo));
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.failure, Failure::None);
    QCOMPARE(result.currentVersion, current);
    QCOMPARE(result.developmentBuild, developmentBuild);
    // The advertised version is reported in every outcome of this table, also when it is not newer
    // than the current one.
    QCOMPARE(result.latestVersion, advertised.isEmpty() ? Config::version() : advertised);
}

void UpdateCheckerTest::newerVersionCarriesAddressAndNotes()
{
    QVERIFY(
        setUpdateFeed(*m_network, *m_demo,
                      QUrlQuery{{QStringLiteral("version"), QStringLiteral("2.0.0")},
                                {QStringLiteral("notes"), QStringLiteral("Pinned panel & <b>")}}));
    UpdateCheckResult result = check(QStringLiteral("1.0.0"), updateFeedUrl(*m_demo));
    QCOMPARE(result.outcome, Outcome::NewerVersion);
    QCOMPARE(result.latestVersion, QStringLiteral("2.0.0"));
    QCOMPARE(result.url, m_demo->url(QStringLiteral("download/linux")));
    // The ampersand and the tag must arrive exactly as they were set, neither escaped nor
    // stripped.
    QCOMPARE(result.notes, QStringLiteral("Pinned panel & <b>"));

    // One plain GET of the feed, carrying no credentials.
    const QList<DemoRequest> requests = m_demo->service().requests();
    // The control request that set the feed went to the same service but is not in this list, so
    // one entry means the check asked exactly once.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().method, QByteArray("GET"));
    QCOMPARE(requests.first().path, QStringLiteral("desktop/linux/update.json"));
    QCOMPARE(requests.first().header("Authorization"), QByteArray());

    // Notes may be left out.
    QVERIFY(setUpdateFeed(*m_network, *m_demo,
                          QUrlQuery{{QStringLiteral("version"), QStringLiteral("2.0.0")},
                                    {QStringLiteral("omit"), QStringLiteral("notes")}}));
    // Missing notes leave the feed usable, whereas a missing version or url makes it InvalidFeed
    // in couldNotCheck().
    result = check(QStringLiteral("1.0.0"), updateFeedUrl(*m_demo));
    QCOMPARE(result.outcome, Outcome::NewerVersion);
    QCOMPARE(result.notes, QString());
}

void UpdateCheckerTest::couldNotCheck_data()
{
    QTest::addColumn<QString>("feed");   // control items, as a query string
    QTest::addColumn<QString>("fault");  // a fault the service is told to show once
    QTest::addColumn<QString>("target"); // "feed", "unknown path" or "closed port"
    QTest::addColumn<Failure>("failure");
    // Stays 0 unless the failure is HttpStatus; other failures report no status.
    QTest::addColumn<int>("status");

    const QString feed = QStringLiteral("feed");
    QTest::newRow("503") << QString() << QStringLiteral("status 503") << feed << Failure::HttpStatus
                         << 503;
    QTest::newRow("404 at another address")
        << QString() << QString() << QStringLiteral("unknown path") << Failure::HttpStatus << 404;
    QTest::newRow("not JSON") << QString() << QStringLiteral("malformed") << feed
                              << Failure::InvalidFeed << 0;
    QTest::newRow("JSON of another shape")
        << QString() << QStringLiteral("wrong shape") << feed << Failure::InvalidFeed << 0;
    // Headers did arrive here, so the cut-off body counts as an unusable feed and not as an
    // unreachable server.
    QTest::newRow("half a body") << QString() << QStringLiteral("truncated") << feed
                                 << Failure::InvalidFeed << 0;
    QTest::newRow("no version") << QStringLiteral("omit=version") << QString() << feed
                                << Failure::InvalidFeed << 0;
    QTest::newRow("no url") << QStringLiteral("omit=url") << QString() << feed
                            << Failure::InvalidFeed << 0;
    QTest::newRow("version is not a number")
        << QStringLiteral("version=latest") << QString() << feed << Failure::InvalidFeed << 0;
    // Only numeric parts separated by dots make a version, so the suffix spoils the whole feed
    // rather than being ignored.
    QTest::newRow("pre-release version")
        << QStringLiteral("version=2.0-beta") << QString() << feed << Failure::InvalidFeed << 0;
    QTest::newRow("url is ftp") << QStringLiteral("url=ftp://files.morvantide.test/m.tar")
                                << QString() << feed << Failure::InvalidFeed << 0;
    QTest::newRow("url is a script") << QStringLiteral("url=javascript:alert(1)") << QString()
                                     << feed << Failure::InvalidFeed << 0;
    // The demo service's own download address is plain http too and is accepted elsewhere in these
    // tests, so here the host makes the difference, not the scheme alone.
    QTest::newRow("url is plain http elsewhere")
        << QStringLiteral("url=http://files.morvantide.test/m.tar") << QString() << feed
        << Failure::InvalidFeed << 0;
    // The body stays valid JSON, so only its size can be the reason for the refusal.
    QTest::newRow("feed far too large")
        << QString() << QStringLiteral("oversized") << feed << Failure::InvalidFeed << 0;
    QTest::newRow("url is a local file") << QStringLiteral("url=file:///etc/passwd") << QString()
                                         << feed << Failure::InvalidFeed << 0;
    QTest::newRow("url is relative")
        << QStringLiteral("url=/download/linux") << QString() << feed << Failure::InvalidFeed << 0;
    QTest::newRow("connection closed in the headers")
        << QString() << QStringLiteral("drop") << feed << Failure::Unreachable << 0;
    QTest::newRow("nothing listening")
        << QString() << QString() << QStringLiteral("closed port") << Failure::Unreachable << 0;
    QTest::newRow("redirect to plain http elsewhere")
        << QStringLiteral("version=9.0&redirect=http://updates.morvantide.test/update.json")
        << QString() << feed << Failure::InsecureRedirect << 0;
    QTest::newRow("redirect to a script")
        << QStringLiteral("version=9.0&redirect=javascript:alert(1)") << QString() << feed
        << Failure::InsecureRedirect << 0;
    // The address would redirect to itself 50 times and then answer with 9.0. A check that
    // followed them all would report NewerVersion; giving up on the way counts as Unreachable.
    QTest::newRow("redirect loop")
        << QStringLiteral("version=9.0&redirect=/desktop/linux/update.json&count=50") << QString()
        << feed << Failure::Unreachable << 0;
}

void UpdateCheckerTest::couldNotCheck()
{
    QFETCH(QString, feed);
    QFETCH(QString, fault);
    QFETCH(QString, target);
    QFETCH(Failure, failure);
    QFETCH(int, status);

    QVERIFY(setUpdateFeed(*m_network, *m_demo, QUrlQuery(feed)));
    DemoService &service = m_demo->service();
    // Faults are aimed at paths under desktop/, where the feed lives, and not at the control/
    // route.
    const QString path = QStringLiteral("desktop/");
    if (fault == u"status 503") {
        service.forceStatus(503, 1, path);
    } else if (fault == u"malformed") {
        service.forceFault(DemoFault::Kind::Malformed, 1, path);
    } else if (fault == u"wrong shape") {
        service.forceFault(DemoFault::Kind::WrongShape, 1, path);
    } else if (fault == u"truncated") {
        service.forceFault(DemoFault::Kind::Truncated, 1, path);
    } else if (fault == u"oversized") {
        // Still valid JSON, padded with spaces to 2 MB.
        service.forceOversized(2 * 1024 * 1024, 1, path);
    } else if (fault == u"drop") {
        // Qt sends a request again once when a reused connection closes before any answer.
        service.forceFault(DemoFault::Kind::DropInHeaders, DemoFault::UntilCleared, path);
    }

    QUrl url = updateFeedUrl(*m_demo);
    if (target == u"unknown path") {
        url = m_demo->url(QStringLiteral("desktop/linux/updates.json"));
    } else if (target == u"closed port") {
        // Listening makes the system pick a free port. Its number is read before close(), after
        // which serverPort() would return 0 and nothing answers there any more.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        url.setPort(server.serverPort());
        server.close();
    }

    const UpdateCheckResult result = check(QStringLiteral("1.0.0"), url);
    QCOMPARE(result.outcome, Outcome::CouldNotCheck);
    QCOMPARE(result.failure, failure);
    QCOMPARE(result.httpStatus, status);
    QCOMPARE(result.currentVersion, QStringLiteral("1.0.0"));
    // A failed check hands out no address, not even in the rows where the feed did contain one.
    QVERIFY(result.url.isEmpty());
}

void UpdateCheckerTest::followsARedirectOnThisMachine()
{
    QUrlQuery items{{QStringLiteral("version"), QStringLiteral("3.1")}};
    items.addQueryItem(QStringLiteral("redirect"), updateFeedUrl(*m_demo).toString());
    items.addQueryItem(QStringLiteral("count"), QStringLiteral("2"));
    QVERIFY(setUpdateFeed(*m_network, *m_demo, items));

    const UpdateCheckResult result = check(QStringLiteral("3.0"), updateFeedUrl(*m_demo));
    QCOMPARE(result.outcome, Outcome::NewerVersion);
    QCOMPARE(result.latestVersion, QStringLiteral("3.1"));
    // A count of 2 gives two redirects and then the feed itself, so three requests reach the
    // service. The target is plain http, allowed because it is on loopback.
    QCOMPARE(m_demo->service().requests().size(), 3);
}

void UpdateCheckerTest::redirectAllowed_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("https elsewhere")
        << QStringLiteral("https://cdn.morvantide.test/u.json") << true;
    QTest::newRow("http to 127.0.0.1") << QStringLiteral("http://127.0.0.1:8080/u.json") << true;
    QTest::newRow("http to 127.3.4.5") << QStringLiteral("http://127.3.4.5/u.json") << true;
    QTest::newRow("http to ::1") << QStringLiteral("http://[::1]:8080/u.json") << true;
    // Host names ignore case, so the mixed spelling must be recognised as localhost.
    QTest::newRow("http to localhost") << QStringLiteral("http://LocalHost/u.json") << true;
    QTest::newRow("http elsewhere") << QStringLiteral("http://cdn.morvantide.test/u.json") << false;
    // This is a domain name that merely begins like a loopback address; a test on the start of the
    // text would let it through.
    QTest::newRow("http to a host named like loopback")
        << QStringLiteral("http://127.0.0.1.morvantide.test/u.json") << false;
    QTest::newRow("ftp") << QStringLiteral("ftp://cdn.morvantide.test/u.json") << false;
    QTest::newRow("file") << QStringLiteral("file:///tmp/u.json") << false;
}

void UpdateCheckerTest::redirectAllowed()
{
    QFETCH(QString, target);
    QFETCH(bool, allowed);

    QCOMPARE(UpdateChecker::redirectAllowed(QUrl(target, QUrl::StrictMode)), allowed);
}

void UpdateCheckerTest::lateAnswer()
{
    QVERIFY(setUpdateFeed(*m_network, *m_demo,
                          QUrlQuery{{QStringLiteral("version"), QStringLiteral("7.0")}}));
    // 600 ms is well within the default timeout, so a slow answer has to be waited for and used:
    // 7.0 is newer than 6.2.
    m_demo->service().forceDelay(600, 1, QStringLiteral("desktop/"));
    const UpdateCheckResult result = check(QStringLiteral("6.2"), updateFeedUrl(*m_demo));
    QCOMPARE(result.outcome, Outcome::NewerVersion);
}

void UpdateCheckerTest::noAnswerTimesOut_data()
{
    QTest::addColumn<bool>("drips");
    QTest::newRow("no answer") << false;
    // The headers, then a byte every 100 ms: never quiet long enough for the transfer time-out,
    // yet never done.
    QTest::newRow("an answer that drips") << true;
}

void UpdateCheckerTest::noAnswerTimesOut()
{
    QFETCH(bool, drips);
    // The 20-second time-out of the application, shortened.
    if (drips) {
        m_demo->service().forceDrip(100, 1, QStringLiteral("desktop/"));
    } else {
        m_demo->service().forceFault(DemoFault::Kind::Stall, 1, QStringLiteral("desktop/"));
    }
    // Both rows must end by the same 300 ms limit. Bytes 100 ms apart keep restarting a limit on
    // silence, so the dripping row needs one on the check as a whole.
    const UpdateCheckResult result =
        check(QStringLiteral("1.0"), updateFeedUrl(*m_demo), std::chrono::milliseconds(300));
    QCOMPARE(result.outcome, Outcome::CouldNotCheck);
    QCOMPARE(result.failure, Failure::TimedOut);
    if (!drips) {
        // Shows that the request did reach the service and hung there once, so the time-out was
        // not a failure to connect.
        QCOMPARE(m_demo->service().stalledRequests(), 1);
    }
}

void UpdateCheckerTest::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order"); // -1, 0, 1; 2 for "not comparable"

    QTest::newRow("equal") << QStringLiteral("1.2.3") << QStringLiteral("1.2.3") << 0;
    QTest::newRow("1.9 < 1.10") << QStringLiteral("1.9") << QStringLiteral("1.10") << -1;
    // The first part settles it, 2 against 1; the larger parts after it carry no weight.
    QTest::newRow("2 > 1.99.99") << QStringLiteral("2") << QStringLiteral("1.99.99") << 1;
    QTest::newRow("leading zeros") << QStringLiteral("1.02") << QStringLiteral("1.2") << 0;
    // From this row on, one side is not a version at all, so there is no order to report, not even
    // that the other side is newer.
    QTest::newRow("dev") << QStringLiteral("dev") << QStringLiteral("1.0") << 2;
    QTest::newRow("empty part") << QStringLiteral("1..2") << QStringLiteral("1.0") << 2;
    QTest::newRow("trailing dot") << QStringLiteral("1.2.") << QStringLiteral("1.2") << 2;
    // An ordinary integer conversion would accept -2, so this row requires each part to consist of
    // digits alone.
    QTest::newRow("sign") << QStringLiteral("1.-2") << QStringLiteral("1.2") << 2;
    QTest::newRow("suffix") << QStringLiteral("1.2rc1") << QStringLiteral("1.2") << 2;
    QTest::newRow("empty") << QString() << QStringLiteral("1.2") << 2;
}

void UpdateCheckerTest::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);

    const std::optional<int> got = UpdateFeed::compareVersions(a, b);
    QCOMPARE(got.value_or(2), order);
    // Swapping the arguments must flip the sign: 1.9 against 1.10 gives -1 and the reverse gives
    // 1. Equal stays 0, and a pair that cannot be compared stays so in both directions.
    QCOMPARE(UpdateFeed::compareVersions(b, a).value_or(2), order == 2 ? 2 : -order);
}

// The checks need an event loop for network and coroutines but no widgets, so the test runs
// without a display.
QTEST_GUILESS_MAIN(UpdateCheckerTest)
#include "tst_update_checker.moc"
