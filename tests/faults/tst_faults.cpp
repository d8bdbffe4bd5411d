// The fault suite: the demo service (in process, over loopback) misbehaves through its control
// surface while the real store, session and a feed view in menu mode run over it, wired as the
// application wires them (tests/support/StoreRig.h). In every case: no crash, the event loop
// keeps turning (a heartbeat timer keeps firing), the sign-in stays unless the identity provider
// ended it, the last list stays on screen, and the next good pass recovers.
//
// The transfer time-out is the one the application sets through API::setTransferTimeout and
// Cognito::setTransferTimeout (20 and 60 seconds there), shortened here to 300 ms so that a
// stall past it costs a fraction of a second of real time. The poll interval runs on the manual
// clock.
//
// Runs on a private bus (with-session-bus.sh) with a real keyring and notification server; the
// keyring and notification cases run again under the other settings of that script (see
// tests/faults/CMakeLists.txt): a locked keyring, none at all, no notification server.

#include "FaultRig.h"
#include "Settle.h"

#include "auth/AuthError.h"
#include "feed/Prefs.h"
#include "service/APIError.h"
#include "views/FeedView.h"

#include "views/story/RowBase.h"

#include <QBuffer>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <malloc.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString feedPath = u"api/feed/"_s;

FaultRig &newRig(StoreLaunch launch = {})
{
    return *new FaultRig(std::move(launch));
}

StoreLaunch signedIn()
{
    StoreLaunch launch;
    launch.storedAccount =
        DemoAccount{u"reader@morvantide.test"_s, u"pro"_s, true, QList<int>{1, 2, 3, 12, 21}};
    return launch;
}

enum class Fault {
    status500,
    status503,
    stall,
    delayPastTimeout,
    truncated,
    malformed,
    wrongShape,
    dropInHeaders,
    dropInBody,
    drip,
    oversized,
    redirectLoop,
    serviceDown,
};

void apply(FaultRig &rig, Fault fault, const QString &path)
{
    DemoService &service = rig.demo.service();
    constexpr int all = DemoFault::UntilCleared;
    switch (fault) {
    case Fault::status500:
        return service.forceStatus(500, all, path);
    case Fault::status503:
        return service.forceStatus(503, all, path);
    case Fault::stall:
        return service.forceFault(DemoFault::Kind::Stall, all, path);
    case Fault::delayPastTimeout:
        return service.forceDelay(2000, all, path);
    case Fault::truncated:
        return service.forceFault(DemoFault::Kind::Truncated, all, path);
    case Fault::malformed:
        return service.forceFault(DemoFault::Kind::Malformed, all, path);
    case Fault::wrongShape:
        return service.forceFault(DemoFault::Kind::WrongShape, all, path);
    case Fault::dropInHeaders:
        return service.forceFault(DemoFault::Kind::DropInHeaders, all, path);
    case Fault::dropInBody:
        return service.forceFault(DemoFault::Kind::DropInBody, all, path);
    case Fault::drip:
        // A byte every 100 ms: never quiet for the 300 ms of the transfer time-out.
        return service.forceDrip(100, all, path);
    case Fault::oversized:
        // A feed page holds 40 stories, some tens of kilobytes: 9 MB is over any sane page.
        return service.forceOversized(9 * 1024 * 1024, all, path);
    case Fault::redirectLoop:
        // Back to the same address, again and again.
        return service.forceRedirect(rig.demo.baseUrl(), 302, all, path);
    case Fault::serviceDown:
        return service.setListening(false);
    }
}

void clear(FaultRig &rig)
{
    rig.demo.service().setListening(true);
    rig.demo.service().clearFaults();
}

//! The process id of the bus name's owner, 0 when nobody owns it.
uint ownerPid(const QString &name)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus->isServiceRegistered(name)) {
        return 0;
    }
    return bus->servicePid(name).value();
}

//! Ends the desktop service that with-session-bus.sh started under that bus name, as a crash
//! would, and waits until its name has left the bus.
bool killService(const QString &name)
{
    const uint pid = ownerPid(name);
    if (pid == 0 || ::kill(pid_t(pid), SIGKILL) != 0) {
        return false;
    }
    return QTest::qWaitFor(
        [&] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(name); },
        5000);
}

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serviceFaults_data();
    void serviceFaults();
    void serviceDownAtStart();
    void unauthorizedEverywhere();
    void renewalFaults_data();
    void renewalFaults();
    void refreshRejectedMidRenewal();
    void providerThrottling();
    void oversizedAnswers_data();
    void oversizedAnswers();
    void hostilePages_data();
    void hostilePages();
    void logoBombs_data();
    void logoBombs();
    void keyring();
    void notificationServer();
    void settingsFile_data();
    void settingsFile();
};

void TestFaults::serviceFaults_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("error"); // shown while the fault lasts

    const QString unreachable = u"Can't reach Morvantide. Check your connection."_s;
    const QString api = u"api/"_s;
    QTest::newRow("5xx storm on every call") << Fault::status500 << api << true << QString();
    QTest::newRow("503 storm on the feed") << Fault::status503 << feedPath << true << QString();
    QTest::newRow("stall past the time-out") << Fault::stall << api << true << unreachable;
    QTest::newRow("answers later than the time-out")
        << Fault::delayPastTimeout << feedPath << true << unreachable;
    QTest::newRow("truncated body") << Fault::truncated << api << true << QString();
    QTest::newRow("not JSON") << Fault::malformed << api << true << QString();
    QTest::newRow("JSON of the wrong shape") << Fault::wrongShape << feedPath << true << QString();
    QTest::newRow("dropped in the headers") << Fault::dropInHeaders << api << true << unreachable;
    QTest::newRow("dropped in the body") << Fault::dropInBody << api << true << unreachable;
    QTest::newRow("feed answer drips") << Fault::drip << feedPath << true << unreachable;
    QTest::newRow("every answer drips") << Fault::drip << api << true << unreachable;
    QTest::newRow("oversized page") << Fault::oversized << feedPath << true << unreachable;
    QTest::newRow("oversized page, signed out")
        << Fault::oversized << feedPath << false << unreachable;
    QTest::newRow("redirect loop") << Fault::redirectLoop << api << true << QString();
    QTest::newRow("redirect loop, signed out") << Fault::redirectLoop << api << false << QString();
    QTest::newRow("service down mid-run") << Fault::serviceDown << api << true << unreachable;
}

void TestFaults::serviceFaults()
{
    QFETCH(Fault, fault);
    QFETCH(QString, path);
    QFETCH(bool, signedIn);
    QFETCH(QString, error);

    FaultRig &rig = newRig(signedIn ? ::signedIn() : StoreLaunch{});
    QVERIFY(rig.loaded());
    QVERIFY(rig.started());
    QCOMPARE(rig.session.isSignedIn(), signedIn);
    const QList<FeedItem> shown = rig.store.items();

    apply(rig, fault, path);
    rig.demo.service().addStories(3); // not seen while the fault lasts
    for (int round = 0; round < 3; ++round) {
        QVERIFY(rig.pass());
        QVERIFY(rig.store.error().has_value());
        if (!error.isEmpty()) {
            QCOMPARE(*rig.store.error(), error);
        }
        QCOMPARE(rig.store.items(), shown);
        QCOMPARE(rig.view->content(), FeedView::Content::list);
        QCOMPARE(rig.session.isSignedIn(), signedIn);
    }

    clear(rig);
    QVERIFY(rig.pass());
    QCOMPARE(rig.store.error(), std::nullopt);
    QVERIFY(rig.store.items() != shown);
    QCOMPARE(rig.store.items().first().id, rig.demo.service().stories().last().id);
    QCOMPARE(rig.view->content(), FeedView::Content::list);
    QCOMPARE(rig.session.isSignedIn(), signedIn);
}

void TestFaults::serviceDownAtStart()
{
    FaultRig &rig = newRig(signedIn());
    rig.demo.service().setListening(false);
    QVERIFY(rig.loaded());
    rig.store.start();
    QTRY_VERIFY(rig.polled());
    QCOMPARE(rig.store.error(), u"Can't reach Morvantide. Check your connection."_s);
    QCOMPARE(rig.view->content(), FeedView::Content::error);
    QVERIFY(rig.session.isSignedIn());
    QVERIFY(rig.pass());
    QCOMPARE(rig.view->content(), FeedView::Content::error);

    rig.demo.service().setListening(true);
    QVERIFY(rig.pass());
    QCOMPARE(rig.store.error(), std::nullopt);
    QCOMPARE(rig.view->content(), FeedView::Content::list);
    QVERIFY(rig.session.isSignedIn());
    // The account, which failed at start, is asked for again only with the next sign-in; the
    // feed itself does not need it on this tab.
}

void TestFaults::unauthorizedEverywhere()
{
    // The service answers 401 to everything while the provider renews happily: each request
    // renews once and gives up, the renewals never pile up, and the sign-in stays.
    FaultRig &rig = newRig();
    QVERIFY(rig.loaded());
    rig.signInWithPassword();
    QVERIFY(rig.started());
    const QList<FeedItem> shown = rig.store.items();

    rig.demo.service().forceStatus(401, DemoFault::UntilCleared, u"api/feed/"_s);
    rig.demo.service().clearRequests();
    constexpr int passes = 5;
    for (int round = 0; round < passes; ++round) {
        QVERIFY(rig.pass());
        QCOMPARE(rig.store.items(), shown);
        QCOMPARE(rig.view->content(), FeedView::Content::list);
    }
    QTest::qWait(100);
    // Two tries per pass (the second with the renewed token), one renewal each.
    QCOMPARE(rig.requests(u"api/feed/"_s).size(), 2 * passes);
    QCOMPARE(rig.requests(u"idp"_s).size(), passes);
    QVERIFY(rig.session.isSignedIn());
    QCOMPARE(rig.store.error(), APIError::forStatus(401).message());

    rig.demo.service().clearFaults();
    QVERIFY(rig.pass());
    QCOMPARE(rig.store.error(), std::nullopt);
    QVERIFY(rig.session.isSignedIn());
}

void TestFaults::renewalFaults_data()
{
    QTest::addColumn<int>("status");           // the provider's answer, 0: see kind
    QTest::addColumn<DemoFault::Kind>("kind"); // when status is 0
    QTest::addColumn<bool>("keepsSignIn");

    using K = DemoFault::Kind;
    QTest::newRow("provider 500") << 500 << K::Status << true;
    QTest::newRow("provider 429") << 429 << K::Status << true;
    QTest::newRow("provider stalls") << 0 << K::Stall << true;
    QTest::newRow("provider not JSON") << 0 << K::Malformed << true;
    QTest::newRow("provider truncated") << 0 << K::Truncated << true;
    QTest::newRow("provider drops") << 0 << K::DropInBody << true;
    QTest::newRow("provider drips") << 0 << K::Drip << true;
    QTest::newRow("provider oversized") << 0 << K::Oversized << true;
    QTest::newRow("provider redirects") << 0 << K::Redirect << true;
}

void TestFaults::renewalFaults()
{
    // The identity token runs out; the provider misbehaves at the renewal. Nothing but its
    // rejection of the refresh token ends the sign-in.
    QFETCH(int, status);
    QFETCH(DemoFault::Kind, kind);
    QFETCH(bool, keepsSignIn);

    FaultRig &rig = newRig();
    QVERIFY(rig.loaded());
    rig.signInWithPassword();
    QVERIFY(rig.started());
    const QList<FeedItem> shown = rig.store.items();
    const Tokens before = *rig.session.tokens();

    DemoService &service = rig.demo.service();
    if (status != 0) {
        service.forceStatus(status, DemoFault::UntilCleared, u"idp"_s);
    } else if (kind == DemoFault::Kind::Oversized) {
        service.forceOversized(9 * 1024 * 1024, DemoFault::UntilCleared, u"idp"_s);
    } else if (kind == DemoFault::Kind::Redirect) {
        service.forceRedirect(service.baseUrl(), 307, DemoFault::UntilCleared, u"idp"_s);
    } else if (kind == DemoFault::Kind::Drip) {
        service.forceDrip(100, DemoFault::UntilCleared, u"idp"_s);
    } else {
        service.forceFault(kind, DemoFault::UntilCleared, u"idp"_s);
    }
    // Past the identity token's hour: the service answers 401 and the session must renew.
    QVERIFY(rig.pass(1h));
    for (int round = 0; round < 2; ++round) {
        QVERIFY(rig.pass());
        QCOMPARE(rig.session.isSignedIn(), keepsSignIn);
        QCOMPARE(rig.store.items(), shown);
        QCOMPARE(rig.view->content(), FeedView::Content::list);
    }
    QCOMPARE(rig.session.tokens()->refreshToken, before.refreshToken);

    clear(rig);
    rig.demo.service().addStories(2);
    QVERIFY(rig.pass());
    QCOMPARE(rig.store.error(), std::nullopt);
    QVERIFY(rig.session.isSignedIn());
    QVERIFY(rig.session.tokens()->idToken != before.idToken);
    QCOMPARE(rig.store.items().first().id, rig.demo.service().stories().last().id);
}

void TestFaults::refreshRejectedMidRenewal()
{
    // The free account has no remembered device, whose key would add a second attempt.
    FaultRig &rig = newRig();
    QVERIFY(rig.loaded());
    rig.signInWithPassword(DemoService::freeEmail());
    QVERIFY(rig.started());
    DemoService &service = rig.demo.service();

    // The user signs in afresh while the renewal of the old tokens is on its way and the
    // provider then rejects it: the new sign-in stays, and the caller gets the new token.
    const Tokens old = *rig.session.tokens();
    service.identityProvider().revokeRefreshToken(old.refreshToken);
    service.forceDelay(150, 1, u"idp"_s); // within the time-out
    service.clearRequests();
    auto waiting = rig.session.idToken(true);
    QTRY_COMPARE(rig.requests(u"idp"_s).size(), 1); // the renewal is under way
    rig.signInWithPassword(DemoService::freeEmail());
    const Tokens fresh = *rig.session.tokens();
    QCOMPARE(QCoro::waitFor(std::move(waiting)), std::optional<QString>(fresh.idToken));
    QTest::qWait(100);
    QVERIFY(rig.session.isSignedIn());
    QCOMPARE(rig.session.tokens()->refreshToken, fresh.refreshToken);

    // The provider ends the session while a renewal is on its way: every caller waiting for it
    // hears "signed out", the session ends once, one renewal went out, and the list of the
    // public tab stays.
    service.identityProvider().revokeRefreshToken(fresh.refreshToken);
    service.forceDelay(150, 1, u"idp"_s); // within the time-out
    service.clearRequests();
    QSignalSpy ended(&rig.session, &Session::tokensChanged);
    auto first = rig.session.idToken(true);
    auto second = rig.session.idToken(true);
    QVERIFY(rig.pass(1h)); // the poll pass joins the same renewal
    QCOMPARE(QCoro::waitFor(std::move(first)), std::nullopt);
    QCOMPARE(QCoro::waitFor(std::move(second)), std::nullopt);
    QCOMPARE(ended.size(), 1);
    QVERIFY(!rig.session.isSignedIn());
    QCOMPARE(rig.requests(u"idp"_s).size(), 1);

    QVERIFY(rig.pass());
    QCOMPARE(rig.store.error(), std::nullopt);
    QVERIFY(!rig.store.items().isEmpty());
    QCOMPARE(rig.view->content(), FeedView::Content::list);
}

void TestFaults::providerThrottling()
{
    // Too many wrong passwords: the provider throttles, and the message says to wait; the right
    // password is refused the same way until the minute has passed.
    FaultRig &rig = newRig();
    QVERIFY(rig.loaded());
    const QString email = DemoService::demoEmail();
    const auto attempt = [&](const QString &password) -> QString {
        return failureOf(rig.cognito.signIn(email, password));
    };
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(attempt(u"wrong"_s), u"That email and password don't match."_s);
    }
    const QString throttled = u"Too many tries. Wait a minute and try again."_s;
    QCOMPARE(attempt(u"wrong"_s), throttled);
    QCOMPARE(attempt(IdentityProvider::demoPassword()), throttled);
    QVERIFY(!rig.session.isSignedIn());
    rig.clock.advance(61s);
    QCOMPARE(attempt(IdentityProvider::demoPassword()), u"(no error)"_s);
}

void TestFaults::oversizedAnswers_data()
{
    // Each kind of answer has a ceiling; one far above it ends as a broken transfer.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("bytes");
    QTest::newRow("feed page, 9 MB") << feedPath << 9 * 1024 * 1024;
    QTest::newRow("quotes, 3 MB") << u"api/quotes"_s << 3 * 1024 * 1024;
    QTest::newRow("followed companies, 3 MB") << u"api/settings/follows"_s << 3 * 1024 * 1024;
    QTest::newRow("account, 3 MB") << u"api/auth/me"_s << 3 * 1024 * 1024;
    QTest::newRow("logo, 5 MB") << u"api/company-logo"_s << 5 * 1024 * 1024;
    QTest::newRow("identity provider, 3 MB") << u"idp"_s << 3 * 1024 * 1024;
}

void TestFaults::oversizedAnswers()
{
    QFETCH(QString, path);
    QFETCH(int, bytes);

    FaultRig &rig = newRig();
    QVERIFY(rig.loaded());
    rig.signInWithPassword();
    QVERIFY(rig.started());
    const QList<FeedItem> items = rig.store.items();
    FeedCompany company;
    for (const FeedItem &item : items) {
        for (const FeedCompany &candidate : item.companies) {
            if (API::logoKey(candidate)) {
                company = candidate;
            }
        }
    }

    rig.demo.service().forceOversized(bytes, DemoFault::UntilCleared, path);
    const QString unreachable = APIError::unreachable().message();
    QString failure;
    if (path == feedPath) {
        failure = failureOf(rig.api.feed(u"all-insights"_s, std::nullopt, FeedStore::PageSize));
    } else if (path == u"api/quotes") {
        failure = failureOf(rig.api.quotes({u"ACME"_s}));
    } else if (path == u"api/settings/follows") {
        failure = failureOf(rig.api.follows());
    } else if (path == u"api/auth/me") {
        failure = failureOf(rig.api.me());
    } else if (path == u"api/company-logo") {
        QVERIFY(company.id != 0);
        const bool taken = QCoro::waitFor(rig.api.logo(company, FeedStore::LogoSize)).has_value();
        failure = taken ? u"(no error)"_s : unreachable;
    } else {
        failure = failureOf(rig.cognito.refresh(*rig.session.tokens()));
        if (failure == u"Can't reach the sign-in service. Check your connection."_s) {
            failure = unreachable;
        }
    }
    QCOMPARE(failure, unreachable);
    // The store goes on once the service answers as usual.
    rig.demo.service().clearFaults();
    QVERIFY(rig.pass());
    QCOMPARE(rig.store.error(), std::nullopt);
}

void TestFaults::hostilePages_data()
{
    // A page is a list of stories; what the service sends is kept to what the client asked for
    // and can show.
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("longestTitle");
    QTest::addColumn<int>("longestSummary");

    const auto story = [](int id, const QString &title, const QString &summary = QString()) {
        QJsonObject story{{u"id"_s, id},
                          {u"title"_s, title},
                          {u"discoveredAt"_s, u"2026-12-01T10:00:00.000Z"_s},
                          {u"companies"_s, QJsonArray()}};
        if (!summary.isNull()) {
            story.insert(u"summary"_s, summary);
        }
        return story;
    };
    QJsonArray many;
    for (int id = 1; id <= 45000; ++id) {
        many.append(story(900000 - id, u"S"_s));
    }
    const QByteArray manyStories = QJsonDocument(many).toJson(QJsonDocument::Compact);
    QVERIFY(manyStories.size() < 4 * 1024 * 1024);
    QTest::newRow("45,000 stories") << manyStories << FeedStore::PageSize << 1 << 0;

    QJsonArray twice;
    for (int n = 0; n < 50; ++n) {
        twice.append(story(900000 - n % 5, u"S"_s));
    }
    QTest::newRow("five stories named ten times each")
        << QJsonDocument(twice).toJson(QJsonDocument::Compact) << 5 << 1 << 0;

    const QJsonArray longTitle{story(900001, QString(1024 * 1024, u'W')), story(900000, u"S"_s)};
    QTest::newRow("a title of a million letters")
        << QJsonDocument(longTitle).toJson(QJsonDocument::Compact) << 2 << 600 << 0;

    const QJsonArray longSummary{story(900001, u"S"_s, QString(1024 * 1024, u'W')),
                                 story(900000, u"S"_s, u"s"_s)};
    QTest::newRow("a summary of a million letters")
        << QJsonDocument(longSummary).toJson(QJsonDocument::Compact) << 2 << 1 << 600;
}

void TestFaults::hostilePages()
{
    QFETCH(QByteArray, page);
    QFETCH(int, rows);
    QFETCH(int, longestTitle);
    QFETCH(int, longestSummary);

    FaultRig &rig = newRig();
    QVERIFY(rig.loaded());
    QVERIFY(rig.started());
    rig.demo.service().forceBody("application/json", page, DemoFault::UntilCleared, feedPath);
    QVERIFY(rig.pass());
    QCOMPARE(rig.store.error(), std::nullopt);
    QCOMPARE(rig.store.items().size(), rows);
    qsizetype titleLength = 0;
    qsizetype summaryLength = 0;
    for (const FeedItem &item : rig.store.items()) {
        titleLength = std::max(titleLength, item.title.size());
        summaryLength = std::max(summaryLength, item.summary.value_or(QString()).size());
    }
    QCOMPARE(titleLength, longestTitle);
    QCOMPARE(summaryLength, longestSummary);
    // The list on screen holds one row per story.
    rig.view->grab();
    QCOMPARE(rig.view->findChildren<RowBase *>().size(), rows);
    // A page that names each story once again replaces it, rows and all.
    rig.demo.service().clearFaults();
    QVERIFY(rig.pass());
    QCOMPARE(rig.view->findChildren<RowBase *>().size(), rig.store.items().size());
}

void TestFaults::logoBombs_data()
{
    // Small files that unpack to huge pictures, sent for every company's logo.
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("bomb");

    QImage gray(5000, 5000, QImage::Format_Grayscale8);
    gray.fill(200);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(gray.save(&buffer, "PNG"));
    QTest::newRow("PNG, 5000 x 5000") << QByteArray("image/png") << png;
    QTest::newRow("SVG, 5600 x 5600")
        << QByteArray("image/svg+xml")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='5600' height='5600'>"
                      "<rect width='5600' height='5600' fill='red'/></svg>");
}

void TestFaults::logoBombs()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, bomb);

    FaultRig &rig = newRig();
    QVERIFY(rig.loaded());
    rig.demo.service().forceBody(contentType, bomb, DemoFault::UntilCleared, u"api/company-logo"_s);
    QVERIFY(rig.started());
    const auto heap = [] {
        const struct mallinfo2 info = mallinfo2();
        return qint64(info.uordblks + info.hblkhd); // mapped blocks too: large images go there
    };
    const qint64 before = heap();

    // The rows on screen ask for their logos, and then every company listed.
    rig.view->grab();
    QSet<qint64> companies;
    for (const FeedItem &item : rig.store.items()) {
        for (const FeedCompany &company : item.companies) {
            if (API::logoKey(company) && !companies.contains(company.id)) {
                companies.insert(company.id);
                QCOMPARE(rig.store.logo(company), std::nullopt);
            }
        }
    }
    QVERIFY(companies.size() >= 5);
    QTRY_COMPARE(rig.requests(u"api/company-logo"_s).size(), companies.size());
    QVERIFY(rig.pass());
    QCOMPARE(rig.store.logosKept(), 0);
    const qint64 grown = heap() - before;
    QVERIFY2(grown < 16 * 1024 * 1024, qPrintable(u"%1 KiB"_s.arg(grown / 1024)));
    QCOMPARE(rig.store.error(), std::nullopt);
}

void TestFaults::keyring()
{
    // Which keyring: the real one, which the test ends mid-run; a locked one that cannot ask
    // its user (KEYRING_LOCKED=1, no prompter on this bus); or none at all (WITH_KEYRING=0).
    const bool present = qEnvironmentVariable("WITH_KEYRING", u"1"_s) == u"1";
    const bool locked = qEnvironmentVariableIntValue("KEYRING_LOCKED") == 1;
    qInfo() << "keyring:" << (!present ? "absent" : locked ? "locked" : "ended mid-run");

    StoreLaunch launch;
    launch.keyringKey = u"faults-%1"_s.arg(QCoreApplication::applicationPid());
    // Shortened from the application's 10 seconds, like the transfer time-out.
    launch.keyringTimeLimit = TransferTimeout;
    FaultRig &rig = newRig(std::move(launch));
    QVERIFY(rig.loaded()); // ends, whatever the keyring does
    QVERIFY(!rig.session.isSignedIn());
    rig.signInWithPassword();
    QTRY_VERIFY_WITH_TIMEOUT(rig.session.isSaved(), 10000);
    QVERIFY(rig.started());

    if (present && !locked) {
        QVERIFY(killService(u"org.freedesktop.secrets"_s));
    }
    // Renewals write the new tokens to a keyring that is not there (or will not open).
    QVERIFY(rig.pass(1h));
    for (int round = 0; round < 2; ++round) {
        QVERIFY(rig.pass());
        QCOMPARE(rig.store.error(), std::nullopt);
        QVERIFY(rig.session.isSignedIn());
    }
    // A keyring write the session starts after the fault was seen never to be answered; it
    // counts as failed once its time runs out, so the session's writes end, and the sign-out's
    // erase is not held behind it either.
    QVERIFY(QTest::qWaitFor([&] { return rig.session.isSaved(); }, 5000));
    rig.session.signOut();
    QVERIFY(!rig.session.isSignedIn());
    QVERIFY(QTest::qWaitFor([&] { return rig.session.isSaved(); }, 5000));
    QVERIFY(rig.pass());
    QCOMPARE(rig.view->content(), FeedView::Content::list);
}

void TestFaults::notificationServer()
{
    // Alerts with no notification server, or with one that goes away mid-run.
    const bool server = qEnvironmentVariable("MORVANTIDE_NOTIFICATION_SERVER") == u"dunst";
    FaultRig &rig = newRig();
    QVERIFY(rig.loaded());
    rig.signInWithPassword(); // demo@ follows the companies every third story is about
    QCoro::waitFor(rig.store.loadAccount());
    QVERIFY(rig.started());
    if (server) {
        rig.demo.service().addStories(3);
        QVERIFY(rig.pass());
        QVERIFY(killService(u"org.freedesktop.Notifications"_s));
    }
    for (int round = 0; round < 3; ++round) {
        rig.demo.service().addStories(6);
        QVERIFY(rig.pass());
        QCOMPARE(rig.store.error(), std::nullopt);
        QCOMPARE(rig.store.items().first().id, rig.demo.service().stories().last().id);
        QVERIFY(rig.session.isSignedIn());
    }
}

void TestFaults::settingsFile_data()
{
    QTest::addColumn<QByteArray>("contents"); // empty: the path is a folder, unreadable
    static const char garbage[] =
        "\x00\xff\xfe[General\ntab=\x01\x02nonsense\nlastSeenId=-x9e99\nnotify=maybe\n"
        "welcomed=@Variant(\x00\x00\x00\x7f\x00\x00)\n[[[\n=\n\xc3\x28";
    QTest::newRow("garbage") << QByteArray(garbage, sizeof garbage - 1); // NUL bytes included
    QTest::newRow("values of the wrong kind")
        << QByteArray("[General]\ntab=99\nlastSeenId=99999999999999999999999\nnotify=2\n"
                      "overlayOpacity=abc\n");
    QTest::newRow("unreadable") << QByteArray();
}

void TestFaults::settingsFile()
{
    QFETCH(QByteArray, contents);
    FaultRig &rig = newRig(signedIn());
    QVERIFY(rig.loaded());

    const QString path = rig.dir.filePath(u"broken.ini"_s);
    if (contents.isEmpty()) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    auto *settings = new QSettings(path, QSettings::IniFormat);
    auto *store = new FeedStore(&rig.session, &rig.api, &rig.clock, &rig.notifier, settings);
    auto *view = new FeedView(store, Mode::menu, nullptr,
                              FeedViewDeps{&rig.clock, settings, &rig.browser, &rig.cognito,
                                           &rig.flow, nullptr, nullptr});
    view->resize(360, 560);
    view->show();
    store->start();
    QTRY_VERIFY_WITH_TIMEOUT(!store->items().isEmpty(), 10000);
    QCOMPARE(view->content(), FeedView::Content::list);
    store->markSeen();
    store->setTab(FeedTab::everything);
    QTRY_VERIFY_WITH_TIMEOUT(!store->items().isEmpty(), 10000);
    settings->sync();
    QVERIFY(rig.session.isSignedIn());
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
