// The live pill and the paused bar: their decisions as tables, their behaviour against a real
// feed store fed by the demo service over loopback, their own clocks driven by a manual clock,
// and their pictures. Runs on a private bus without a notification server (see
// tests/support/with-session-bus.sh), so alerts are dropped; the session's stored tokens live in
// memory, as in the feed store's tests: neither the keyring nor alerts are what these views are
// about.

#include "ViewTesting.h"

#include "views/SitePages.h"
#include "views/controls/CapsuleButton.h"
#include "views/controls/LivePill.h"
#include "views/look/Fonts.h"
#include "views/look/Theme.h"
#include "views/story/PausedBar.h"
#include "views/text/TextLine.h"

#include "auth/Cognito.h"
#include "auth/SecretStore.h"
#include "auth/Session.h"
#include "feed/DBusNotifier.h"
#include "feed/FeedStore.h"
#include "service/API.h"
#include "service/Config.h"

#include "ManualClock.h"
#include "StandInBrowser.h"
#include "StoreRig.h"
#include "TestDemoService.h"

#include <QAccessible>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString FreeAccount = u"free@morvantide.test"_s;
const QString Unreachable = u"Can't reach Morvantide. Check your connection."_s;

// Like the application's, a store lives to the end of the process: requests it started on the
// side (quotes, logos) may still be running when a test ends.
StoreRig &newRig()
{
    auto *rig = new StoreRig(QDBusConnection::sessionBus());
    if (!rig->loaded()) {
        qFatal("the session never finished reading its stored tokens");
    }
    return *rig;
}

// The dot: 6 points after a padding of 9 in the full pill, 5 after 6 in the small one.
QPointF discCentre(const LivePill &pill)
{
    return pill.isSmall() ? QPointF(6 + 5 / 2.0, pill.height() / 2.0)
                          : QPointF(9 + 6 / 2.0, pill.height() / 2.0);
}

const QColor Amber(241, 196, 94);

QAccessibleInterface *accessible(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

} // namespace

class TestStatusViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void pillState_data();
    void pillState();
    void countdown_data();
    void countdown();

    void pillFollowsTheStore();
    void pillJudgesPauseWhenDrawn();
    void pillDrawnOnlyWhenItChanges();
    void pillSizes();
    void pillRenders_data();
    void pillRenders();

    void barCountsDownWithItsClock();
    void barClockEndsWithTheBar();
    void barWidthHoldsAcrossDigits();
    void stayLiveOpensPricing();
    void barRenders();
};

void TestStatusViews::initTestCase()
{
    ViewTesting::useAppFonts();
}

void TestStatusViews::pillState_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("pauseSeconds"); // pause end relative to now; 0 with hasPause false
    QTest::addColumn<bool>("hasPause");
    QTest::addColumn<bool>("small");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<bool>("paused");

    const QString live = u"New stories every few seconds"_s;
    const QString pausedText = u"The free feed is paused for a few minutes"_s;
    // clang-format off
    QTest::newRow("live")                 << false << 0    << false << false << Theme::brand() << u"Live"_s    << live       << false;
    QTest::newRow("live small")           << false << 0    << false << true  << Theme::brand() << QString()    << live       << false;
    QTest::newRow("paused")               << false << 600  << true  << false << Amber << u"Paused"_s  << pausedText << true;
    QTest::newRow("paused small")         << false << 600  << true  << true  << Amber << u"Paused"_s  << pausedText << true;
    QTest::newRow("pause past")           << false << -5   << true  << false << Theme::brand() << u"Live"_s    << live       << false;
    QTest::newRow("pause past small")     << false << -5   << true  << true  << Theme::brand() << QString()    << live       << false;
    QTest::newRow("pause ends now")       << false << 0    << true  << false << Theme::brand() << u"Live"_s    << live       << false;
    QTest::newRow("error")                << true  << 0    << false << false << Theme::down()  << u"Offline"_s << Unreachable << false;
    QTest::newRow("error small")          << true  << 0    << false << true  << Theme::down()  << u"Offline"_s << Unreachable << false;
    QTest::newRow("error, paused")        << true  << 600  << true  << false << Amber << u"Paused"_s  << Unreachable << true;
    QTest::newRow("error, paused small")  << true  << 600  << true  << true  << Amber << u"Paused"_s  << Unreachable << true;
    QTest::newRow("error, pause past")    << true  << -5   << true  << false << Theme::down()  << u"Offline"_s << Unreachable << false;
    QTest::newRow("error, pause past small") << true << -5 << true  << true  << Theme::down()  << u"Offline"_s << Unreachable << false;
    // clang-format on
}

void TestStatusViews::pillState()
{
    QFETCH(bool, error);
    QFETCH(int, pauseSeconds);
    QFETCH(bool, hasPause);
    QFETCH(bool, small);
    const QDateTime now = TestDemoService::startTime();
    const LivePill::State state = LivePill::stateOf(
        error ? std::optional<QString>(Unreachable) : std::nullopt,
        hasPause ? std::optional<QDateTime>(now.addSecs(pauseSeconds)) : std::nullopt, now, small);
    QTEST(state.color, "color");
    QTEST(state.label, "label");
    QTEST(state.tooltip, "tooltip");
    QTEST(state.paused, "paused");
}

void TestStatusViews::countdown_data()
{
    QTest::addColumn<qint64>("msecsLeft");
    QTest::addColumn<QString>("text");
    QTest::newRow("247 s") << qint64(247'000) << u"Back live in 4:07"_s;
    QTest::newRow("5 s") << qint64(5'000) << u"Back live in 0:05"_s;
    QTest::newRow("720 s") << qint64(720'000) << u"Back live in 12:00"_s;
    QTest::newRow("an hour") << qint64(3'600'000) << u"Back live in 60:00"_s;
    QTest::newRow("125.9 s truncates") << qint64(125'900) << u"Back live in 2:05"_s;
    QTest::newRow("59.999 s") << qint64(59'999) << u"Back live in 0:59"_s;
    QTest::newRow("under a second") << qint64(900) << u"Back live in 0:00"_s;
    QTest::newRow("at the end") << qint64(0) << u"Back live in 0:00"_s;
    QTest::newRow("half a second past") << qint64(-500) << u"Back live in 0:00"_s;
    QTest::newRow("a minute past") << qint64(-61'000) << u"Back live in 0:00"_s;
}

void TestStatusViews::countdown()
{
    QFETCH(qint64, msecsLeft);
    const QDateTime now = TestDemoService::startTime();
    QTEST(PausedBar::countdown(now.addMSecs(msecsLeft), now), "text");
}

void TestStatusViews::pillFollowsTheStore()
{
    StoreRig &rig = newRig();
    LivePill pill(&rig.store, false, &rig.clock);
    rig.refresh();
    QCOMPARE(rig.store.error(), std::nullopt);
    QCOMPARE(pill.accessibleName(), u"Live"_s);
    QCOMPARE(pill.toolTip(), u"New stories every few seconds"_s);

    // The service fails: the store's change alone turns the pill.
    rig.demo.service().forceStatus(503, 1, u"api/feed/"_s);
    rig.refresh();
    QVERIFY(rig.store.error().has_value());
    QCOMPARE(pill.accessibleName(), u"Offline"_s);
    QCOMPARE(pill.toolTip(), *rig.store.error());

    // A free account is paused while the error stands: paused wins, the tooltip keeps the error.
    rig.signIn(FreeAccount);
    rig.demo.service().pauseFeed(600s, FreeAccount);
    rig.refresh();
    QCOMPARE(rig.store.pausedUntil(), rig.clock.now().addSecs(600));
    QCOMPARE(rig.store.error(), std::nullopt);
    QCOMPARE(pill.accessibleName(), u"Paused"_s);
    QCOMPARE(pill.toolTip(), u"The free feed is paused for a few minutes"_s);

    rig.demo.service().forceStatus(503, 1, u"api/feed/"_s);
    rig.refresh();
    QCOMPARE(pill.accessibleName(), u"Paused"_s);
    QCOMPARE(pill.toolTip(), *rig.store.error());

    QAccessibleInterface *face = accessible(&pill);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::StaticText);
    QCOMPARE(face->text(QAccessible::Name), u"Paused"_s);
}

void TestStatusViews::pillJudgesPauseWhenDrawn()
{
    StoreRig &rig = newRig();
    rig.signIn(FreeAccount);
    rig.demo.service().pauseFeed(60s, FreeAccount);
    rig.refresh();
    QVERIFY(rig.store.pausedUntil().has_value());

    LivePill pill(&rig.store, false, &rig.clock);
    pill.resize(pill.sizeHint());
    QVERIFY(
        ViewTesting::near(ViewTesting::pixel(ViewTesting::render(&pill), discCentre(pill)), Amber));

    // The pause runs out with no change in the store: the next drawing is live again.
    rig.clock.advance(61s);
    QCOMPARE(rig.store.pausedUntil(), rig.clock.now().addSecs(-1));
    ViewTesting::render(&pill);
    // The word is shorter now: the pill asks for less room.
    QVERIFY(pill.sizeHint().width() < pill.width());
    pill.resize(pill.sizeHint());
    const QImage image = ViewTesting::render(&pill);
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, discCentre(pill)), Theme::brand()));
    QCOMPARE(pill.accessibleName(), u"Live"_s);
    QCOMPARE(pill.toolTip(), u"New stories every few seconds"_s);
}

void TestStatusViews::pillDrawnOnlyWhenItChanges()
{
    // The pill hears every change of the store; most of them (new stories, the minute's quotes,
    // a poll) leave it as it is, and a pill that shows all day must not draw for them.
    StoreRig &rig = newRig();
    rig.refresh();
    LivePill pill(&rig.store, false, &rig.clock);
    pill.resize(pill.sizeHint());
    ViewTesting::PaintCount paints(&pill);
    QVERIFY(ViewTesting::showAtRest(&pill));
    QVERIFY(paints.count() > 0);

    paints.reset();
    QSignalSpy items(&rig.store, &FeedStore::itemsChanged);
    QSignalSpy quotes(&rig.store, &FeedStore::quotesChanged);
    rig.demo.service().addStories(2);
    rig.clock.advance(FeedStore::QuotesEvery + 1s);
    rig.refresh();
    QVERIFY(!items.isEmpty());
    QVERIFY(!quotes.isEmpty());
    ViewTesting::deliverPaints();
    QCOMPARE(paints.count(), 0);
    QCOMPARE(pill.accessibleName(), u"Live"_s);

    // The service fails: the pill shows it.
    rig.demo.service().forceStatus(503, 1, u"api/feed/"_s);
    rig.refresh();
    ViewTesting::deliverPaints();
    QVERIFY(paints.count() > 0);
    QCOMPARE(pill.accessibleName(), u"Offline"_s);
}

void TestStatusViews::pillSizes()
{
    StoreRig &rig = newRig();
    rig.refresh();
    // The small live pill is the dot alone: 5 points inside paddings of 6 and 3.
    LivePill small(&rig.store, true, &rig.clock);
    QCOMPARE(small.sizeHint(), QSize(5 + 2 * 6, 5 + 2 * 3));
    QCOMPARE(small.accessibleName(), u"New stories every few seconds"_s);

    // The full pill: 9 points, a 6-point dot, 5 points, the word in 12-point semibold, 9 points;
    // 5 points above and below the word.
    LivePill full(&rig.store, false, &rig.clock);
    const QSize live = full.sizeHint();
    const TextLine word(u"Live"_s, Fonts::sans(12, QFont::DemiBold));
    QCOMPARE(live.width(), int(std::ceil(9 + 6 + 5 + word.width() + 9)));
    QCOMPARE(live.height(), int(std::ceil(5 + word.height() + 5)));
    // A longer word makes a wider pill.
    rig.demo.service().forceStatus(503, 1, u"api/feed/"_s);
    rig.refresh();
    QVERIFY(full.sizeHint().width() > live.width());
    QVERIFY(small.sizeHint().width() > 5 + 2 * 6);
}

void TestStatusViews::pillRenders_data()
{
    QTest::addColumn<QString>("state"); // live, offline or paused
    QTest::addColumn<bool>("small");
    QTest::addColumn<QColor>("color");
    QTest::newRow("livepill-live") << u"live"_s << false << Theme::brand();
    QTest::newRow("livepill-live-small") << u"live"_s << true << Theme::brand();
    QTest::newRow("livepill-offline") << u"offline"_s << false << Theme::down();
    QTest::newRow("livepill-offline-small") << u"offline"_s << true << Theme::down();
    QTest::newRow("livepill-paused") << u"paused"_s << false << Amber;
    QTest::newRow("livepill-paused-small") << u"paused"_s << true << Amber;
}

void TestStatusViews::pillRenders()
{
    QFETCH(QString, state);
    QFETCH(bool, small);
    QFETCH(QColor, color);

    StoreRig &rig = newRig();
    if (state == u"offline"_s) {
        rig.demo.service().forceStatus(503, 1, u"api/feed/"_s);
    } else if (state == u"paused"_s) {
        rig.signIn(FreeAccount);
        rig.demo.service().pauseFeed(600s, FreeAccount);
    }
    rig.refresh();

    LivePill pill(&rig.store, small, &rig.clock);
    pill.resize(pill.sizeHint());
    const QImage image = ViewTesting::render(&pill);
    ViewTesting::save(image, QString::fromLatin1(QTest::currentDataTag()));

    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, discCentre(pill)), color));
    // The capsule is the state colour at 12 % over the page, inside the left padding (9 in the
    // full pill, 6 in the small one).
    const qreal paddingX = small ? 6 : 9;
    const QColor tint = ViewTesting::over(Theme::withOpacity(color, 0.12), Theme::bg());
    QVERIFY(
        ViewTesting::near(ViewTesting::pixel(image, {paddingX / 2, pill.height() / 2.0}), tint, 3));
}

void TestStatusViews::barCountsDownWithItsClock()
{
    ManualClock clock;
    PausedBar bar(clock.now().addMSecs(2'500), &clock, nullptr);
    bar.resize(396, bar.sizeHint().height());
    // Its clock runs while it shows.
    bar.show();
    QCOMPARE(bar.text(), u"Back live in 0:02"_s);
    const QImage before = ViewTesting::render(&bar);

    clock.advance(1s);
    QTRY_COMPARE(bar.text(), u"Back live in 0:01"_s);
    QCOMPARE(bar.accessibleName(), bar.text());
    QVERIFY(ViewTesting::render(&bar) != before);

    clock.advance(1s);
    QTRY_COMPARE(bar.text(), u"Back live in 0:00"_s);
    // The bar itself does not go away at the end, and does not count below zero.
    for (int tick = 0; tick < 3; ++tick) {
        clock.advance(1s);
        QTRY_COMPARE(clock.sleepers(), 1);
        QCOMPARE(bar.text(), u"Back live in 0:00"_s);
    }

    QAccessibleInterface *face = accessible(&bar);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::StatusBar);
    QCOMPARE(face->text(QAccessible::Name), u"Back live in 0:00"_s);
}

void TestStatusViews::barClockEndsWithTheBar()
{
    ManualClock clock;
    // An end already past shows zero from the start.
    auto *bar = new PausedBar(clock.now().addSecs(-30), &clock, nullptr);
    bar->show();
    QCOMPARE(bar->text(), u"Back live in 0:00"_s);
    QCOMPARE(clock.sleepers(), 1);
    delete bar;
    clock.advance(1s);
    QTRY_COMPARE(clock.sleepers(), 0);
}

void TestStatusViews::barWidthHoldsAcrossDigits()
{
    // Narrow and wide digits take the same room.
    ManualClock clock;
    PausedBar narrow(clock.now().addSecs(11 * 60 + 11), &clock, nullptr);
    PausedBar wide(clock.now().addSecs(10 * 60 + 8), &clock, nullptr);
    QCOMPARE(narrow.sizeHint(), wide.sizeHint());
    PausedBar shorter(clock.now().addSecs(9 * 60 + 59), &clock, nullptr);
    QVERIFY(shorter.sizeHint().width() < wide.sizeHint().width());
}

void TestStatusViews::stayLiveOpensPricing()
{
    ManualClock clock;
    QNetworkAccessManager network;
    StandInBrowser browser(&network);
    browser.setWalks(false);
    PausedBar bar(clock.now().addSecs(247), &clock, &browser);
    CapsuleButton *button = bar.stayLiveButton();
    QCOMPARE(button->text(), u"Stay live"_s);
    QCOMPARE(accessible(button)->role(), QAccessible::Button);
    QCOMPARE(accessible(button)->text(QAccessible::Name), u"Stay live"_s);

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(browser.opened(), QList<QUrl>{Site::url(u"pricing"_s)});
    QVERIFY(browser.opened().constFirst().toString().startsWith(Config::siteBase().toString()));
    QVERIFY(browser.opened().constFirst().path().endsWith(u"/pricing"_s));

    // Without a browser the press is ignored.
    browser.setAvailable(false);
    QTest::mouseClick(button, Qt::LeftButton);
}

void TestStatusViews::barRenders()
{
    ManualClock clock;
    PausedBar bar(clock.now().addSecs(247), &clock, nullptr);
    bar.resize(396, bar.sizeHint().height());
    const QImage image = ViewTesting::render(&bar);
    ViewTesting::save(image, u"pausedbar"_s);
    QCOMPARE(bar.text(), u"Back live in 4:07"_s);

    const qreal middle = bar.height() / 2.0;
    // The bar's capsule, right of the text and left of the button.
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {bar.width() / 2.0, middle}),
                              Theme::secondary()));
    // The button's capsule, inside its left padding.
    const QRect button = bar.stayLiveButton()->geometry();
    // 6 points from the bar's right end; its label padded 10 points left and right.
    QCOMPARE(button.right(), bar.width() - 1 - 6);
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {button.left() + 10 / 2.0, middle}),
                              Theme::brand()));
    // The pause symbol, 12 points from the left end, is amber.
    QVERIFY(ViewTesting::inked(image, {12, middle - 7, 14, 14}, Theme::secondary(), Amber));
}

QTEST_MAIN(TestStatusViews)
#include "tst_status_views.moc"
