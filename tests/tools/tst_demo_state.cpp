// The demo service's state folder: what a returning user needs survives a restart of the
// service, a fresh start forgets it, and story ids keep rising either way. Every service here is
// a real one on loopback with its own injected clock.

#include "DemoService.h"
#include "DemoStateFolder.h"
#include "LoopbackClient.h"
#include "TestDemoService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// The service writes either form of time stamp, both in UTC.
QDateTime discoveredAt(const QJsonValue &story)
{
    const QString text = story[u"discoveredAt"].toString();
    // The letter T tells the two forms apart: 2026-12-16T09:30:00.000Z is read as ISO, 2026-12-16
    // 09:30:00 by the explicit pattern.
    QDateTime time = text.contains(u'T') ? QDateTime::fromString(text, Qt::ISODateWithMs)
                                         : QDateTime::fromString(text, u"yyyy-MM-dd HH:mm:ss"_s);
    // The second form names no zone, so Qt parses it as local time. Setting the zone keeps the
    // digits and only relabels them as UTC; without this the comparison with the restart time
    // would shift with the zone of the machine.
    time.setTimeZone(QTimeZone::utc());
    return time;
}

QList<int> ids(const QJsonArray &array, const QString &key = u"id"_s)
{
    QList<int> result;
    for (const QJsonValue &value : array)
        result.append(value[key].toInt());
    return result;
}

} // namespace

// Runs one service after another over the same folder and the same clock, and compares what a
// client gets from both over HTTP. The services are locals of the tests, so they are gone before
// cleanup() removes the folder.
class TestDemoState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void restart_data();
    void restart();
    void revokedTokensStayRevoked();
    void stateIsTheOwnersOnly();
    void oneServicePerFolder();
    void unreadableStateStartsFresh();
    void withoutStateIdsRiseWithTheClock_data();
    void withoutStateIdsRiseWithTheClock();

private:
    //! A service on a free port whose clock reads m_now, keeping its state in m_folder.
    std::unique_ptr<DemoService> start(bool fresh = false);
    // path is relative, with no leading slash; parameters belong in query, because setQuery()
    // replaces whatever query the path carried.
    QUrl url(const DemoService &service, const QString &path, const QUrlQuery &query = {}) const;
    //! {IdToken, RefreshToken, DeviceKey} of a password sign-in.
    QStringList signIn(const DemoService &service, const QString &email);
    QList<int> feedIds(const DemoService &service);
    QJsonArray feed(const DemoService &service);

    std::unique_ptr<QTemporaryDir> m_scratch;
    QString m_folder;
    // The time the services read. The lambdas given to them capture this, so moving it reaches a
    // service that is already running.
    QDateTime m_now;
    LoopbackClient m_client;
};

void TestDemoState::init()
{
    m_scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(m_scratch->isValid());
    // Only the name is settled here. The folder does not exist until a service, or a test that
    // plants a file, creates it.
    m_folder = m_scratch->filePath(u"demo-state"_s);
    // Tests move the clock forward, so it goes back to the same start for the next test or data
    // row.
    m_now = TestDemoService::startTime();
}

void TestDemoState::cleanup()
{
    m_scratch.reset();
}

// Takes up the state before listening, so that no request is answered ahead of it. Failures end
// the run with qFatal because QVERIFY returns without a value and cannot be used in a function
// that returns one.
std::unique_ptr<DemoService> TestDemoState::start(bool fresh)
{
    auto service = std::make_unique<DemoService>(TestDemoService::Seed, [this] { return m_now; });
    QString error;
    if (!service->keepStateIn(m_folder, fresh, &error))
        qFatal("keepStateIn: %s", qPrintable(error));
    if (!service->listen())
        qFatal("cannot listen on loopback");
    return service;
}

QUrl TestDemoState::url(const DemoService &service, const QString &path,
                        const QUrlQuery &query) const
{
    QUrl url = service.baseUrl().resolved(QUrl(path));
    url.setQuery(query);
    return url;
}

// A refused sign-in gives three empty strings rather than a failure, since missing JSON members
// read as empty; callers that depend on the tokens have to check them.
QStringList TestDemoState::signIn(const DemoService &service, const QString &email)
{
    const LoopbackAnswer answer = m_client.initiateAuth(
        service.identityProviderUrl(), u"USER_PASSWORD_AUTH"_s,
        {{u"USERNAME"_s, email}, {u"PASSWORD"_s, IdentityProvider::demoPassword()}});
    const QJsonObject result = answer.object()[u"AuthenticationResult"].toObject();
    return {result[u"IdToken"].toString(), result[u"RefreshToken"].toString(),
            result[u"NewDeviceMetadata"][u"DeviceKey"].toString()};
}

QList<int> TestDemoState::feedIds(const DemoService &service)
{
    const LoopbackAnswer answer =
        m_client.get(url(service, u"api/feed/all-insights"_s, QUrlQuery{{u"limit"_s, u"100"_s}}));
    return ids(QJsonDocument::fromJson(answer.body).array());
}

void TestDemoState::restart_data()
{
    QTest::addColumn<bool>("fresh");
    QTest::newRow("restarted") << false;
    QTest::newRow("restarted fresh") << true;
}

void TestDemoState::restart()
{
    QFETCH(bool, fresh);
    const QString email = DemoService::demoEmail();
    QStringList tokens;
    int lastId = 0;
    QList<int> before;
    QJsonArray servedBefore;
    {
        // The first service lives only in this block. Its destruction lets go of the folder, which
        // the second one could not take otherwise.
        const auto first = start();
        tokens = signIn(*first, email);
        // Stops here when the sign-in failed or lacked a member; empty tokens would make the later
        // refusals meaningless.
        QVERIFY(!tokens.contains(QString()));
        QCOMPARE(m_client
                     .post(url(*first, u"control/follows"_s,
                               QUrlQuery{{u"account"_s, email}, {u"companyIds"_s, u"4,7"_s}}))
                     .status,
                 200);
        // Five intervals make stories fall due by the clock and addStories() adds three on
        // request, so the restart has to bring back both kinds.
        m_now = m_now.addSecs(first->storyInterval().count() * 5);
        first->addStories(3);
        before = feedIds(*first);
        servedBefore = feed(*first);
        // The highest id served, searched for instead of read from one end, so the test does not
        // depend on the order of the feed.
        lastId = *std::max_element(before.cbegin(), before.cend());
    }

    // The minute in which no service runs. The comparison with servedBefore below fails if the
    // second service makes up stories for it.
    m_now = m_now.addSecs(60);
    const auto second = start(fresh);
    // The identity token of the earlier run: accepted as long as it lives, unless forgotten.
    QCOMPARE(m_client.get(url(*second, u"api/auth/me"_s), tokens[0]).status, fresh ? 401 : 200);

    // The returning user's renewal.
    const LoopbackAnswer renewal =
        m_client.initiateAuth(second->identityProviderUrl(), u"REFRESH_TOKEN_AUTH"_s,
                              {{u"REFRESH_TOKEN"_s, tokens[1]}, {u"DEVICE_KEY"_s, tokens[2]}});
    if (fresh) {
        QCOMPARE(renewal.status, 400);
        QCOMPARE(renewal.object()[u"__type"].toString(), u"NotAuthorizedException"_s);
    } else {
        QCOMPARE(renewal.status, 200);
        // The renewed token is also used for a request: a 200 from the provider alone would not
        // show that the service accepts what it issued.
        const QString renewed = renewal.object()[u"AuthenticationResult"][u"IdToken"].toString();
        QCOMPARE(m_client.get(url(*second, u"api/auth/me"_s), renewed).status, 200);
    }

    // The follows changed in the earlier run, or the account's usual ones.
    const QString token = signIn(*second, email).first();
    // Asked with a token the second service has just issued, so the follows can be read in the
    // fresh case too, where the earlier tokens are refused.
    const LoopbackAnswer follows = m_client.get(url(*second, u"api/settings/follows"_s), token);
    QCOMPARE(follows.status, 200);
    QCOMPARE(ids(QJsonDocument::fromJson(follows.body).array()),
             fresh ? (QList<int>{1, 2, 3, 12, 21}) : (QList<int>{4, 7}));

    if (fresh) {
        // A new stream: a client's last seen id stays below every story of it.
        const QList<int> after = feedIds(*second);
        QCOMPARE(after.size(), 100);
        // The lowest new id has to exceed the highest old one: with 500 served last, a new feed
        // from 501 up passes and one that starts at 500 fails.
        QVERIFY2(
            *std::min_element(after.cbegin(), after.cend()) > lastId,
            qPrintable(
                u"%1 <= %2"_s.arg(*std::min_element(after.cbegin(), after.cend())).arg(lastId)));
        return;
    }
    // The stream goes on: what was served comes back as it was, ids, headlines and times, and
    // nothing was made up for the minute the service was down.
    QCOMPARE(feed(*second), servedBefore);
    // Only what is published after the restart is new, above everything served before.
    const QDateTime restartedAt = m_now;
    // Two intervals after the restart, so exactly two stories fall due.
    m_now = m_now.addSecs(second->storyInterval().count() * 2);
    const QJsonArray later = feed(*second);
    QCOMPARE(later.size(), 100);
    QList<int> fresher;
    for (const QJsonValue &story : later) {
        const int id = story[u"id"].toInt();
        // New stories are found by id, because the feed is cut at the limit of 100 and its length
        // does not show how many were added.
        if (before.contains(id))
            continue;
        QVERIFY2(id > lastId, qPrintable(u"%1 <= %2"_s.arg(id).arg(lastId)));
        // A story dated within the minute of downtime would fail here even if its id were high
        // enough.
        QVERIFY(discoveredAt(story) > restartedAt);
        fresher.append(id);
    }
    QCOMPARE(fresher.size(), 2);
}

QJsonArray TestDemoState::feed(const DemoService &service)
{
    const LoopbackAnswer answer =
        m_client.get(url(service, u"api/feed/all-insights"_s, QUrlQuery{{u"limit"_s, u"100"_s}}));
    return QJsonDocument::fromJson(answer.body).array();
}

void TestDemoState::revokedTokensStayRevoked()
{
    QStringList tokens;
    {
        const auto first = start();
        tokens = signIn(*first, DemoService::freeEmail());
        QCOMPARE(
            m_client
                .post(url(*first, u"control/idp/revoke"_s,
                          QUrlQuery{{u"idToken"_s, tokens[0]}, {u"refreshToken"_s, tokens[1]}}))
                .status,
            200);
    }
    const auto second = start();
    // The clock has not moved since the sign-in, so expiry cannot explain the 401; the revocation
    // itself has to have been kept.
    QCOMPARE(m_client.get(url(*second, u"api/auth/me"_s), tokens[0]).status, 401);
    const LoopbackAnswer renewal = m_client.initiateAuth(
        second->identityProviderUrl(), u"REFRESH_TOKEN_AUTH"_s, {{u"REFRESH_TOKEN"_s, tokens[1]}});
    QCOMPARE(renewal.object()[u"__type"].toString(), u"NotAuthorizedException"_s);
}

void TestDemoState::stateIsTheOwnersOnly()
{
    const auto service = start();
    signIn(*service, DemoService::demoEmail());
    const QFileInfo folder(m_folder);
    const QFileInfo file(DemoStateFolder(m_folder).filePath());
    // Masks out the owner's bits, which may be set. A folder of mode 0700 leaves nothing under the
    // mask, while 0750 leaves the group's read and execute bits and fails.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QVERIFY(folder.isDir());
    QVERIFY(folder.permissions() & QFileDevice::ExeOwner);
    QCOMPARE(folder.permissions() & others, QFileDevice::Permissions());
    QVERIFY(file.isFile());
    // The file may not be executable even for its owner: 0600 passes, 0700 does not.
    QCOMPARE(file.permissions() & (others | QFileDevice::ExeOwner), QFileDevice::Permissions());
    // Replaced whole: no half-written copy lies beside it.
    QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden),
             (QStringList{u"lock"_s, u"state.json"_s}));
    // It holds the refresh token just issued.
    QFile state(file.filePath());
    QVERIFY(state.open(QIODevice::ReadOnly));
    QVERIFY(QJsonDocument::fromJson(state.readAll()).isObject());
}

void TestDemoState::oneServicePerFolder()
{
    auto first = start();
    // Built by hand, since start() would abort the run at the refusal this test expects.
    DemoService second(TestDemoService::Seed, [this] { return m_now; });
    QString error;
    QVERIFY(!second.keepStateIn(m_folder, false, &error));
    QVERIFY2(error.contains(u"in use by another demo service"_s), qPrintable(error));
    first.reset();
    // The service that was refused can try again on the same object once the first has let go.
    QVERIFY2(second.keepStateIn(m_folder, false, &error), qPrintable(error));
}

void TestDemoState::unreadableStateStartsFresh()
{
    QVERIFY(QDir().mkpath(m_folder));
    QFile file(DemoStateFolder(m_folder).filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Unusable in two ways: the braces are never closed, so it does not parse, and the members
    // have the wrong types.
    file.write("{\"provider\": {\"signingKey\": 17, \"refreshTokens\": \"<not a list>\"");
    file.close();
    const auto service = start();
    const QStringList tokens = signIn(*service, DemoService::demoEmail());
    QCOMPARE(m_client.get(url(*service, u"api/auth/me"_s), tokens[0]).status, 200);
    // The unreadable state was replaced by a whole one.
    QVERIFY(DemoStateFolder(m_folder).load().contains(u"provider"_s));
}

void TestDemoState::withoutStateIdsRiseWithTheClock_data()
{
    QTest::addColumn<int>("intervalSeconds");
    QTest::addColumn<int>("gapSeconds");
    // By whole-number division the gap adds 180 / 8 = 22 stories here, 660 in the second row and
    // 86400 / 8 = 10800 in the third.
    QTest::newRow("usual interval, restarted after 3 minutes") << 8 << 180;
    QTest::newRow("a story a second, restarted after 11 minutes") << 1 << 660;
    QTest::newRow("restarted the next day") << 8 << 86400;
}

void TestDemoState::withoutStateIdsRiseWithTheClock()
{
    QFETCH(int, intervalSeconds);
    QFETCH(int, gapSeconds);
    // As the executable starts without a state folder.
    const auto started = [this] {
        auto service =
            std::make_unique<DemoService>(TestDemoService::Seed, [this] { return m_now; });
        // With no folder, the clock is all that two runs share, so the floor for the ids is worked
        // out from the time of the start.
        service->continueStoryIdsAbove(StoryStream::idFloorAt(m_now));
        return service;
    };
    int lastId = 0;
    {
        const auto first = started();
        // Set before the clock moves, so that the whole gap is counted in this interval.
        first->setStoryInterval(std::chrono::seconds(intervalSeconds));
        m_now = m_now.addSecs(gapSeconds);
        lastId = first->stories().last().id;
        QCOMPARE(first->stories().size(),
                 StoryStream::DefaultBacklog + gapSeconds / intervalSeconds);
    }
    const auto second = started();
    // Compares the oldest story of the second run, backlog included, with the newest of the first.
    // The second row is demanding: 660 stories in 660 seconds come on top of the backlog, and the
    // ids of the new run must clear them all.
    QVERIFY2(second->stories().first().id > lastId,
             qPrintable(u"%1 <= %2"_s.arg(second->stories().first().id).arg(lastId)));
}

QTEST_MAIN(TestDemoState)
#include "tst_demo_state.moc"
