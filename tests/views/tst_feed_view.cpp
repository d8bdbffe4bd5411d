// The feed view in both hosts' modes with a real feed store over the demo service (loopback
// HTTP, manual clock): which body shows in each state of the store and in which order they win,
// the header's controls and what they do, the folded floating feed and its push transition, the
// 30-second clocks of the list and the folded feed, the background's opacity, the keyboard, and
// pictures of it all.
//
// Two pieces are stand-ins, because the real ones are other parts of the program still being
// built: the floating panel's controller (a later part of the desktop shell implements the same
// interface) and the login item (the shell's autostart entry, tested on its own). The browser is
// the project's stand-in that records what it is asked to open; no real browser can run here.

#include "Lifelong.h"
#include "StandInLoginItem.h"
#include "ViewTesting.h"

#include "views/FeedView.h"
#include "views/MenuHeader.h"
#include "views/Message.h"
#include "views/OverlayHeader.h"
#include "views/PanelSwitch.h"
#include "views/SettingsMenu.h"
#include "views/SharedChoices.h"
#include "views/SignInView.h"
#include "views/UpdateCheck.h"
#include "views/WelcomeNote.h"
#include "views/controls/Chip.h"
#include "views/controls/Field.h"
#include "views/controls/HeaderButton.h"
#include "views/controls/IconButton.h"
#include "views/controls/LivePill.h"
#include "views/controls/TabMenu.h"
#include "views/look/AccessibleRoles.h"
#include "views/look/BrandMark.h"
#include "views/look/Spring.h"
#include "views/look/Theme.h"
#include "views/story/CompactRow.h"
#include "views/story/FoldedStory.h"
#include "views/story/Logo.h"
#include "views/story/PausedBar.h"
#include "views/story/Row.h"
#include "views/story/StoryList.h"
#include "views/story/TickerTag.h"
#include "views/text/TextLabel.h"

#include "auth/OAuthFlow.h"
#include "feed/Prefs.h"
#include "service/Config.h"

#include "StandInBrowser.h"
#include "StoreRig.h"
#include "TestDemoService.h"

#include <QAccessible>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <QtTest>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString ReaderEmail = u"reader@morvantide.test"_s;

// The floating panel as the feed view sees it; the desktop shell's panel controller comes later.
class StandInOverlay : public PanelSwitch
{
public:
    bool isVisible() const override { return m_visible; }
    bool isFolded() const override { return m_folded; }
    void show() override { setVisible(true); }
    void hide() override { setVisible(false); }
    void toggleFold() override { setFolded(!m_folded); }

    void setVisible(bool visible)
    {
        if (visible != m_visible) {
            m_visible = visible;
            Q_EMIT visibleChanged();
        }
    }
    void setFolded(bool folded)
    {
        if (folded != m_folded) {
            m_folded = folded;
            Q_EMIT foldedChanged();
        }
    }

private:
    bool m_visible = false;
    bool m_folded = false;
};

class CountingUpdateCheck : public UpdateCheck
{
public:
    void checkForUpdates() override { ++checks; }
    int checks = 0;
};

// A store over the demo service, signed out, its alerts going nowhere (a bus that is not
// connected); a browser that records the pages it is asked to open.
struct Rig : StoreRig
{
    Rig() : StoreRig(QDBusConnection(u"morvantide-no-bus"_s))
    {
        QTRY_VERIFY(loaded());
        browser.setWalks(false);
        // The welcome note shows only where a test asks for it.
        Prefs::setWelcomed(settings, true);
    }

    // Signs in as a reader who follows these companies (none: the "No stocks yet" case).
    void signInFollowing(const QList<int> &companies)
    {
        const DemoAccount account{ReaderEmail, u"pro"_s, true, companies};
        session.set(Tokens{demo.signInToken(account), u"refresh"_s, clock.now().addDays(1),
                           std::nullopt, ReaderEmail});
    }

    void loadAccount() { QCoro::waitFor(store.loadAccount()); }

    // Chooses a tab and waits for its page.
    void show(FeedTab tab)
    {
        store.setTab(tab);
        QTRY_VERIFY(!store.loading());
    }

    int feedRequests()
    {
        int count = 0;
        for (const DemoRequest &request : demo.service().requests()) {
            count += request.path.startsWith(u"api/feed"_s);
        }
        return count;
    }

    FeedViewDeps deps()
    {
        return FeedViewDeps{&clock, &settings, &browser, &cognito, &flow, &login, &updates};
    }

    std::unique_ptr<FeedView> view(Mode mode, PanelSwitch *overlay, QSize size)
    {
        auto view = std::make_unique<FeedView>(&store, mode, overlay, deps());
        view->resize(size);
        return view;
    }

    StandInBrowser browser{&network};
    OAuthFlow flow{
        &network, &browser, &clock,
        OAuthFlow::Endpoints{demo.baseUrl(), demo.url(u"auth"_s), DemoService::clientId()}};
    StandInLoginItem login;
    CountingUpdateCheck updates;
};

// Like the application's, a store lives to the end of the process: its requests may still be
// running when a test ends.
Rig &newRig()
{
    return lifelong<Rig>();
}

const QSize MenuSize(420, 580);
const QSize OverlaySize(340, 360);
const QSize FoldedSize(340, 96);

QString accessibleName(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

void showView(QWidget *view)
{
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
}

// Where a child sits inside the view.
QRect placeOf(const QWidget *child, const QWidget *view)
{
    return QRect(child->mapTo(view, QPoint(0, 0)), child->size());
}

QList<qint64> idsOf(const QList<RowBase *> &rows)
{
    QList<qint64> ids;
    for (const RowBase *row : rows) {
        ids.append(row->item().id);
    }
    return ids;
}

QList<qint64> idsOf(const QList<FeedItem> &items)
{
    QList<qint64> ids;
    for (const FeedItem &item : items) {
        ids.append(item.id);
    }
    return ids;
}

// Counts the layout passes a widget asks for.
class LayoutRequests : public QObject
{
public:
    explicit LayoutRequests(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::LayoutRequest;
        return false;
    }
};

// The paint events the widgets of a window get: which widget, where.
class PaintRecorder : public QObject
{
public:
    explicit PaintRecorder(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }
    ~PaintRecorder() override { qApp->removeEventFilter(this); }
    QList<std::pair<QWidget *, QRegion>> paints;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->window() == m_window) {
                paints.append({widget, static_cast<QPaintEvent *>(event)->region()});
            }
        }
        return false;
    }

private:
    QWidget *m_window;
};

// The buttons that work the floating panel, with one and without (they then do nothing).
void addOverlayRows()
{
    QTest::addColumn<bool>("withOverlay");
    QTest::newRow("floating panel") << true;
    QTest::newRow("no floating panel") << false;
}

} // namespace

class TestFeedView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ViewTesting::useAppFonts(); }

    void contentOrder_data();
    void contentOrder();
    void bodies_data();
    void bodies();
    void signInComesFirst();
    void pickStocks();
    void pausedBarLeavesAtTick();
    void tickMovesTimesOnly();
    void quietRepaints_data();
    void quietRepaints();
    void editedStory_data();
    void editedStory();
    void repeatedIds();
    void hiddenViewKeepsNoClock_data();
    void hiddenViewKeepsNoClock();
    void headerLayout();
    void pinButton_data();
    void pinButton();
    void overlayButtons_data();
    void overlayButtons();
    void settingsWithoutTray();
    void dragArea();
    void tabs();
    void settingsMenuSignIn();
    void updateCheck();
    void foldedTexts_data();
    void foldedTexts();
    void foldAndUnfold();
    void spring();
    void newStoryWhileFolded();
    void opacity_data();
    void opacity();
    void opacityFromTheOtherView();
    void opacityReachesTheShownPanel();
    void markSeen();
    void welcomeNote_data();
    void welcomeNote();
    void keyboard();
    void focusMarkStandsOut_data();
    void focusMarkStandsOut();
    void accessibleNames_data();
    void accessibleNames();
    void renders_data();
    void renders();
};

void TestFeedView::contentOrder_data()
{
    QTest::addColumn<bool>("needsSignIn");
    QTest::addColumn<bool>("noFollows");
    QTest::addColumn<bool>("hasItems");
    QTest::addColumn<bool>("hasError");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<FeedView::Content>("content");
    using C = FeedView::Content;
    QTest::newRow("sign-in over everything") << true << true << true << true << true << C::signIn;
    QTest::newRow("no follows over stories")
        << false << true << true << true << true << C::noFollows;
    QTest::newRow("stories over an error") << false << false << true << true << true << C::list;
    QTest::newRow("error over loading") << false << false << false << true << true << C::error;
    QTest::newRow("loading") << false << false << false << false << true << C::loading;
    QTest::newRow("empty") << false << false << false << false << false << C::empty;
}

void TestFeedView::contentOrder()
{
    QFETCH(bool, needsSignIn);
    QFETCH(bool, noFollows);
    QFETCH(bool, hasItems);
    QFETCH(bool, hasError);
    QFETCH(bool, loading);
    QTEST(FeedView::contentOf(needsSignIn, noFollows, hasItems, hasError, loading), "content");
}

// The bodies that carry a message: brought about through the service, read from the widgets.
void TestFeedView::bodies_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("hasText");
    QTest::addColumn<bool>("hasButton");
    QTest::newRow("no follows") << u"noFollows"_s << u"No stocks yet"_s << true << true;
    QTest::newRow("error") << u"error"_s << u"Can't load the feed"_s << true << false;
    QTest::newRow("loading") << u"loading"_s << u"Loading..."_s << false << false;
    QTest::newRow("empty") << u"empty"_s << u"Nothing here yet"_s << false << false;
}

void TestFeedView::bodies()
{
    QFETCH(QString, state);
    QFETCH(QString, title);
    QFETCH(bool, hasText);
    QFETCH(bool, hasButton);
    for (const Mode mode : {Mode::menu, Mode::overlay}) {
        Rig &rig = newRig();
        StandInOverlay overlay;
        auto view = rig.view(mode, &overlay, mode == Mode::menu ? MenuSize : OverlaySize);
        showView(view.get());
        QString text;
        if (state == u"noFollows"_s) {
            rig.signInFollowing({});
            rig.loadAccount();
            rig.show(FeedTab::following);
            text = FeedView::noFollowsText();
            QCOMPARE(text, u"Follow a few on "_s + Config::siteDisplayHost() +
                               u" and their news shows up here."_s);
        } else if (state == u"error"_s) {
            rig.demo.service().forceStatus(500, 1, u"api/feed"_s);
            rig.show(FeedTab::everything);
            QVERIFY(rig.store.error());
            text = *rig.store.error();
        } else if (state == u"loading"_s) {
            rig.demo.service().forceFault(DemoFault::Kind::Stall, 1, u"api/feed"_s);
            rig.store.setTab(FeedTab::prs);
            QTRY_VERIFY(rig.store.loading());
        } else {
            rig.demo.service().scriptStories({});
            rig.show(FeedTab::everything);
        }
        Message *message = view->message();
        QVERIFY(message);
        QVERIFY(message->isVisible());
        QCOMPARE(message->titleLabel()->text(), title);
        QCOMPARE(message->textLabel() != nullptr, hasText);
        if (hasText) {
            QCOMPARE(message->textLabel()->text(), text);
        }
        QCOMPARE(message->actionButton() != nullptr, hasButton);
        if (hasButton) {
            QCOMPARE(accessibleName(message->actionButton()), u"Pick stocks"_s);
        }
        // The body fills everything under the header.
        QCOMPARE(placeOf(message, view.get()).top(), view->header()->height());
        QCOMPARE(placeOf(message, view.get()).bottom(), view->height() - 1);
        rig.demo.service().clearFaults();
    }
}

void TestFeedView::signInComesFirst()
{
    Rig &rig = newRig();
    rig.signInFollowing({1, 2, 3, 4, 5});
    rig.loadAccount();
    rig.show(FeedTab::following);
    QVERIFY(!rig.store.items().isEmpty());
    for (const Mode mode : {Mode::menu, Mode::overlay}) {
        auto view = rig.view(mode, nullptr, MenuSize);
        QCOMPARE(view->content(), FeedView::Content::list);
        QVERIFY(view->storyList());
    }

    auto menu = rig.view(Mode::menu, nullptr, MenuSize);
    auto floating = rig.view(Mode::overlay, nullptr, OverlaySize);
    showView(menu.get());
    rig.session.signOut();
    // The stories are still in the store, but the tab needs someone signed in.
    QVERIFY(!rig.store.items().isEmpty());
    for (FeedView *view : {menu.get(), floating.get()}) {
        QCOMPARE(view->content(), FeedView::Content::signIn);
        QVERIFY(view->signInView());
        QVERIFY(!view->storyList());
        QCOMPARE(view->signInView()->isCompact(), view->mode() == Mode::overlay);
    }
    QVERIFY(menu->signInView()->isVisible());
}

void TestFeedView::pickStocks()
{
    Rig &rig = newRig();
    rig.signInFollowing({});
    rig.loadAccount();
    rig.show(FeedTab::following);
    auto view = rig.view(Mode::menu, nullptr, MenuSize);
    showView(view.get());
    QVERIFY(view->message());
    QTest::mouseClick(view->message()->actionButton(), Qt::LeftButton);
    QCOMPARE(rig.browser.opened().size(), 1);
    QCOMPARE(rig.browser.opened().constFirst().toString(),
             Config::siteBase().toString(QUrl::StripTrailingSlash) + u"/follows"_s);
}

void TestFeedView::pausedBarLeavesAtTick()
{
    for (const Mode mode : {Mode::menu, Mode::overlay}) {
        Rig &rig = newRig();
        auto view = rig.view(mode, nullptr, mode == Mode::menu ? MenuSize : OverlaySize);
        showView(view.get());
        rig.demo.service().pauseFeed(60s);
        rig.show(FeedTab::everything);
        QVERIFY(rig.store.pausedUntil());
        StoryList *list = view->storyList();
        QVERIFY(list);
        PausedBar *bar = list->pausedBar();
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        // Above the first row, with the host's padding around it.
        const int padding = mode == Mode::menu ? 12 : 8;
        const QRect barPlace = placeOf(bar, list->widget());
        QCOMPARE(barPlace.top(), padding);
        QCOMPARE(barPlace.left(), padding);
        QCOMPARE(list->viewport()->width() - 1 - barPlace.right(), padding);
        QCOMPARE(placeOf(list->rows().constFirst(), list->widget()).top(),
                 barPlace.bottom() + 1 + padding);

        const int requests = rig.feedRequests();
        rig.clock.advance(30s);
        QTRY_COMPARE(list->now(), rig.clock.now());
        QVERIFY(list->pausedBar());
        // The pause ends on the next tick; nothing is reloaded for it.
        rig.clock.advance(30s);
        QTRY_COMPARE(list->now(), rig.clock.now());
        QCOMPARE(rig.store.pausedUntil(), std::optional(rig.clock.now()));
        QVERIFY(!list->pausedBar());
        QTRY_COMPARE(placeOf(list->rows().constFirst(), list->widget()).top(), 0);
        QCOMPARE(rig.feedRequests(), requests);
    }
}

// The service corrects a story in place: the same id comes back with other text or companies,
// and the row shows what the service sends now.
void TestFeedView::editedStory_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("ticker");
    QTest::addColumn<QString>("summary");
    QTest::newRow("title corrected") << u"Corrected title"_s << u"EDTA"_s << QString();
    QTest::newRow("company corrected") << u"First title"_s << u"EDTB"_s << QString();
    QTest::newRow("summary added") << u"First title"_s << u"EDTA"_s << u"Added later"_s;
}

void TestFeedView::editedStory()
{
    QFETCH(QString, title);
    QFETCH(QString, ticker);
    QFETCH(QString, summary);
    Rig &rig = newRig();
    const auto publish = [&](const QString &title, const QString &ticker, const QString &summary) {
        const DemoCompany company{ticker == u"EDTA" ? 71 : 72, QJsonValue(ticker),
                                  QJsonValue(ticker + u" Corp"_s), QJsonValue()};
        StoryStream::Story story =
            StoryStream::story(700, title, TestDemoService::startTime(), {company});
        if (!summary.isEmpty()) {
            story.json.insert(u"summary"_s, summary);
        }
        rig.demo.service().scriptStories({story});
    };
    publish(u"First title"_s, u"EDTA"_s, QString());
    rig.show(FeedTab::everything);
    auto view = rig.view(Mode::menu, nullptr, MenuSize);
    showView(view.get());
    StoryList *list = view->storyList();
    QVERIFY(list);
    QCOMPARE(list->rows().size(), 1);
    QTRY_COMPARE(list->rows().constFirst()->titleLines(), QStringList{u"First title"_s});

    publish(title, ticker, summary);
    rig.refresh();
    QCOMPARE(list->rows().size(), 1);
    const RowBase *row = list->rows().constFirst();
    QCOMPARE(row->item().id, 700);
    QTRY_COMPARE(row->titleLines(), QStringList{title});
    QCOMPARE(row->tags().size(), 1);
    QCOMPARE(row->tags().constFirst()->ticker(), ticker);
    QCOMPARE(row->summaryLines().join(u' '), summary);
}

// A closed popup or floating feed wakes the process for nothing: its views' clocks stop while
// it is hidden (after the wait under way) and catch up the moment it shows again.
// A page that names a story twice shows it once, and no row is left behind when the page
// changes.
void TestFeedView::repeatedIds()
{
    Rig &rig = newRig();
    const DemoCompany company{71, QJsonValue(u"EDTA"_s), QJsonValue(u"Edta Corp"_s), QJsonValue()};
    const auto story = [&](int id, const QString &title) {
        return StoryStream::story(id, title, TestDemoService::startTime(), {company});
    };
    rig.demo.service().scriptStories(
        {story(701, u"Newer"_s), story(700, u"Older"_s), story(701, u"Newer again"_s)});
    rig.show(FeedTab::everything);
    auto view = rig.view(Mode::menu, nullptr, MenuSize);
    showView(view.get());
    StoryList *list = view->storyList();
    QVERIFY(list);
    QCOMPARE(rig.store.items().size(), 2);
    QCOMPARE(list->rows().size(), 2);
    QCOMPARE(list->rows().constFirst()->item().id, 701);

    rig.demo.service().scriptStories(
        {story(702, u"Newest"_s), story(700, u"Older"_s), story(700, u"Older"_s)});
    rig.refresh();
    QCOMPARE(rig.store.items().size(), 2);
    QTRY_COMPARE(list->rows().size(), 2);
    QCOMPARE(list->rows().constFirst()->item().id, 702);
    // No row outside the list's own.
    QTRY_COMPARE(list->findChildren<RowBase *>().size(), 2);
}

void TestFeedView::hiddenViewKeepsNoClock_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::newRow("popup") << Mode::menu;
    QTest::newRow("floating feed") << Mode::overlay;
}

void TestFeedView::hiddenViewKeepsNoClock()
{
    QFETCH(Mode, mode);
    Rig &rig = newRig();
    rig.show(FeedTab::everything);
    auto view = rig.view(mode, nullptr, mode == Mode::menu ? MenuSize : OverlaySize);
    showView(view.get());
    StoryList *list = view->storyList();
    QVERIFY(list);
    QVERIFY(!list->rows().isEmpty());
    QApplication::processEvents();
    const int shownSleepers = rig.clock.sleepers();
    QVERIFY(shownSleepers > 0);

    view->hide();
    rig.clock.advance(30s);
    QTRY_COMPARE(rig.clock.sleepers(), 0);
    const QDateTime hiddenNow = list->now();
    for (int minute = 0; minute < 3; ++minute) {
        rig.clock.advance(60s);
        QApplication::processEvents();
        QCOMPARE(rig.clock.sleepers(), 0);
    }
    QCOMPARE(list->now(), hiddenNow);
    QCOMPARE(list->rows().constFirst()->now(), hiddenNow);

    // Shown again: the times are current at once, and the clocks run again.
    showView(view.get());
    QCOMPARE(list->now(), rig.clock.now());
    QCOMPARE(list->rows().constFirst()->now(), rig.clock.now());
    QCOMPARE(rig.clock.sleepers(), shownSleepers);
    rig.clock.advance(30s);
    QTRY_COMPARE(list->now(), rig.clock.now());
}

void TestFeedView::tickMovesTimesOnly()
{
    Rig &rig = newRig();
    rig.show(FeedTab::everything);
    auto view = rig.view(Mode::menu, nullptr, MenuSize);
    showView(view.get());
    StoryList *list = view->storyList();
    QVERIFY(list);
    const QList<RowBase *> rows = list->rows();
    QCOMPARE(idsOf(rows), idsOf(rig.store.items()));
    QApplication::processEvents();

    LayoutRequests layouts(list->widget());
    rig.clock.advance(30s);
    QTRY_COMPARE(list->now(), rig.clock.now());
    QApplication::processEvents();
    // The same rows, told the tick's time, and no layout pass.
    QCOMPARE(list->rows(), rows);
    QCOMPARE(list->now(), rig.clock.now());
    for (const RowBase *row : rows) {
        QCOMPARE(row->now(), rig.clock.now());
    }
    QCOMPARE(layouts.count, 0);

    // A page with two new stories on top builds two rows and keeps the others. (The rows of the
    // stories that drop off the page are deleted: note the old rows' stories before.)
    QHash<qint64, RowBase *> before;
    for (RowBase *row : rows) {
        before.insert(row->item().id, row);
    }
    rig.demo.service().addStories(2);
    rig.refresh();
    const QList<RowBase *> after = list->rows();
    QCOMPARE(idsOf(after), idsOf(rig.store.items()));
    int built = 0;
    for (RowBase *row : after) {
        if (before.contains(row->item().id)) {
            QCOMPARE(row, before.value(row->item().id));
        } else {
            ++built;
            QVERIFY(!rows.contains(row));
        }
    }
    QVERIFY(built >= 2);
    QVERIFY(built < after.size() / 2);
}

void TestFeedView::quietRepaints_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::newRow("popup") << Mode::menu;
    QTest::newRow("floating feed") << Mode::overlay;
}

// A list that shows all day draws as little as it can: a poll that brings the same page draws
// nothing, and the clock's tick draws a story's time where it changed, not its row (its logo,
// the background beneath it).
void TestFeedView::quietRepaints()
{
    QFETCH(Mode, mode);
    Rig &rig = newRig();
    rig.show(FeedTab::everything);
    auto view = rig.view(mode, nullptr, mode == Mode::menu ? MenuSize : OverlaySize);
    showView(view.get());
    StoryList *list = view->storyList();
    QVERIFY(list);
    const QList<RowBase *> rows = list->rows();
    QVERIFY(!rows.isEmpty());
    // The logos landed (each draws its row's logo again once).
    for (const RowBase *row : rows) {
        if (row->logo() && !row->item().companies.isEmpty()) {
            QTRY_VERIFY(rig.store.logo(row->item().companies.first()).has_value());
        }
    }
    ViewTesting::deliverPaints();

    PaintRecorder recorder(view.get());
    const int requests = rig.feedRequests();
    rig.refresh();
    QVERIFY(rig.feedRequests() > requests);
    ViewTesting::deliverPaints();
    QCOMPARE(list->rows(), rows);
    for (const auto &[widget, region] : std::as_const(recorder.paints)) {
        QFAIL(qPrintable(u"a poll with the same page drew %1 at %2,%3 %4x%5"_s.arg(
            QString::fromLatin1(widget->metaObject()->className()))
                             .arg(region.boundingRect().x())
                             .arg(region.boundingRect().y())
                             .arg(region.boundingRect().width())
                             .arg(region.boundingRect().height())));
    }

    // A minute on, every story's time reads a minute more.
    QHash<RowBase *, QString> times;
    QHash<RowBase *, QRect> timeBoxes;
    for (RowBase *row : rows) {
        times.insert(row, row->timeText());
        timeBoxes.insert(row, row->timeBox().toAlignedRect());
    }
    rig.clock.advance(60s);
    QTRY_COMPARE(list->now(), rig.clock.now());
    ViewTesting::deliverPaints();
    QRegion allowed;
    int changed = 0;
    for (RowBase *row : rows) {
        if (row->timeText() == times.value(row)) {
            continue;
        }
        ++changed;
        // The time where it stood and where it stands, a pixel around for the soft edges.
        const QRect box = timeBoxes.value(row) | row->timeBox().toAlignedRect();
        allowed += QRect(row->mapTo(view.get(), box.topLeft()), box.size()).adjusted(-2, -2, 2, 2);
    }
    QVERIFY(changed > 0);
    for (const auto &[widget, region] : std::as_const(recorder.paints)) {
        QVERIFY2(!qobject_cast<Logo *>(widget), "a logo was drawn again for a new time");
        const QRegion inView = region.translated(widget->mapTo(view.get(), QPoint(0, 0)));
        QVERIFY2((inView - allowed).isEmpty(),
                 qPrintable(u"%1 drew %2,%3 %4x%5 beyond the times"_s.arg(
                     QString::fromLatin1(widget->metaObject()->className()))
                                .arg(inView.boundingRect().x())
                                .arg(inView.boundingRect().y())
                                .arg(inView.boundingRect().width())
                                .arg(inView.boundingRect().height())));
    }
}

// The design's numbers for both headers, measured on the laid-out widgets.
void TestFeedView::headerLayout()
{
    // With the icon in a tray, as the design has it: the settings menu is the popup's alone.
    SharedChoices::instance()->setIconShown(true);
    const auto noTray = qScopeGuard([] { SharedChoices::instance()->setIconShown(false); });
    Rig &rig = newRig();
    rig.show(FeedTab::everything);
    auto menu = rig.view(Mode::menu, nullptr, MenuSize);
    showView(menu.get());
    MenuHeader *header = menu->menuHeader();
    const QWidget *mark = header->findChild<BrandMark *>();
    QCOMPARE(mark->size(), QSize(26, 26));
    QCOMPARE(placeOf(mark, header).left(), 16);
    // Row 1: the mark and the name 9 apart; the pill, the pin and the menu 9 apart, 16 from the
    // right edge; the row 14 from the top (the tallest item, the round buttons, set its height).
    QCOMPARE(placeOf(header->nameLabel(), header).left() - placeOf(mark, header).right() - 1, 9);
    const QRect pin = placeOf(header->pinButton(), header);
    const QRect more = placeOf(header->settingsMenu(), header);
    QCOMPARE(pin.left() - placeOf(header->livePill(), header).right() - 1, 9);
    QCOMPARE(more.left() - pin.right() - 1, 9);
    QCOMPARE(header->width() - 1 - more.right(), 16);
    QCOMPARE(pin.top(), 14);
    // Row 2, 12 under row 1: the chips 6 apart, the strip 16 from both edges, 12 above the
    // header's bottom edge.
    const QRect strip = placeOf(header->chipStrip(), header);
    QCOMPARE(strip.top() - pin.bottom() - 1, 12);
    QCOMPARE(strip.left(), 16);
    QCOMPARE(header->width() - 1 - strip.right(), 16);
    QCOMPARE(header->height() - 1 - strip.bottom(), 12);
    const QList<Chip *> chips = header->chips();
    for (qsizetype i = 1; i < chips.size(); ++i) {
        QCOMPARE(chips[i]->x() - chips[i - 1]->geometry().right() - 1, 6);
    }
    QCOMPARE(chips[0]->x(), 0);
    // The hairline over the header's bottom edge, across the full width.
    const QImage image = ViewTesting::render(menu.get());
    const QColor line = ViewTesting::over(Theme::hairline(), Theme::bg());
    for (const qreal x : {0.5, 210.0, 419.5}) {
        QVERIFY(
            ViewTesting::near(ViewTesting::pixel(image, QPointF(x, header->height() - 0.5)), line));
    }

    auto floating = rig.view(Mode::overlay, nullptr, OverlaySize);
    showView(floating.get());
    OverlayHeader *small = floating->overlayHeader();
    const QWidget *smallMark = small->findChild<BrandMark *>();
    QCOMPARE(smallMark->size(), QSize(16, 16));
    QCOMPARE(placeOf(smallMark, small).left(), 10);
    QCOMPARE(placeOf(small->tabMenu(), small).left() - placeOf(smallMark, small).right() - 1, 7);
    QCOMPARE(placeOf(small->foldButton(), small).left() -
                 placeOf(small->livePill(), small).right() - 1,
             7);
    // The round buttons are the tallest items: 8 above and below them.
    QCOMPARE(placeOf(small->foldButton(), small).top(), 8);
    QCOMPARE(small->height(), 8 + 18 + 8);
    QCOMPARE(small->livePill()->isSmall(), true);
    QCOMPARE(header->livePill()->isSmall(), false);
}

void TestFeedView::pinButton_data()
{
    addOverlayRows();
}

void TestFeedView::pinButton()
{
    QFETCH(bool, withOverlay);
    Rig &rig = newRig();
    StandInOverlay overlay;
    auto view = rig.view(Mode::menu, withOverlay ? &overlay : nullptr, MenuSize);
    showView(view.get());
    IconButton *pin = view->menuHeader()->pinButton();
    QCOMPARE(pin->symbol(), u"pin"_s);
    QVERIFY(!pin->isActive());
    QCOMPARE(pin->help(), u"Float the feed over your other windows"_s);
    QCOMPARE(pin->toolTip(), u"Float the feed over your other windows"_s);

    QTest::mouseClick(pin, Qt::LeftButton);
    QCOMPARE(overlay.isVisible(), withOverlay);
    QCOMPARE(pin->symbol(), withOverlay ? u"pin.fill"_s : u"pin"_s);
    QCOMPARE(pin->isActive(), withOverlay);
    QCOMPARE(pin->toolTip(), withOverlay ? u"Hide the floating feed"_s
                                         : u"Float the feed over your other windows"_s);

    QTest::mouseClick(pin, Qt::LeftButton);
    QVERIFY(!overlay.isVisible());
    QCOMPARE(pin->symbol(), u"pin"_s);
    // Showing the panel from elsewhere (the settings menu, the hotkey) updates the pin as well.
    overlay.show();
    QCOMPARE(pin->isActive(), withOverlay);
}

void TestFeedView::overlayButtons_data()
{
    addOverlayRows();
}

void TestFeedView::overlayButtons()
{
    QFETCH(bool, withOverlay);
    Rig &rig = newRig();
    StandInOverlay overlay;
    overlay.show();
    auto view = rig.view(Mode::overlay, withOverlay ? &overlay : nullptr, OverlaySize);
    showView(view.get());
    HeaderButton *fold = view->overlayHeader()->foldButton();
    HeaderButton *close = view->overlayHeader()->closeButton();
    QCOMPARE(fold->symbol(), u"chevron.up"_s);
    QCOMPARE(fold->toolTip(), u"Fold to the newest story"_s);
    QCOMPARE(close->symbol(), u"xmark"_s);
    QCOMPARE(close->toolTip(), u"Hide the floating feed"_s);

    QTest::mouseClick(fold, Qt::LeftButton);
    QCOMPARE(overlay.isFolded(), withOverlay);
    QCOMPARE(fold->symbol(), withOverlay ? u"chevron.down"_s : u"chevron.up"_s);
    QCOMPARE(fold->toolTip(),
             withOverlay ? u"Show the full list"_s : u"Fold to the newest story"_s);
    QCOMPARE(view->foldedStory() != nullptr, withOverlay);

    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(overlay.isVisible(), !withOverlay);

    // The design's sizes: an 18-point round button, 7 points apart, 10 from the right edge.
    QCOMPARE(fold->size(), QSize(18, 18));
    const QRect closePlace = placeOf(close, view.get());
    QCOMPARE(view->width() - 1 - closePlace.right(), 10);
    QCOMPARE(closePlace.left() - placeOf(fold, view.get()).right() - 1, 7);
}

// Where no tray shows the icon, the floating panel is the only window: its header has the
// settings menu (sign out, alerts, quit) that the popup has otherwise.
void TestFeedView::settingsWithoutTray()
{
    Rig &rig = newRig();
    StandInOverlay overlay;
    overlay.show();
    auto view = rig.view(Mode::overlay, &overlay, OverlaySize);
    showView(view.get());
    SettingsMenu *settings = view->overlayHeader()->settingsMenu();
    QVERIFY(settings);

    SharedChoices::instance()->setIconShown(false);
    QVERIFY(settings->isVisible());
    // The header's button size (18 points), beside the fold button, 7 points apart like the
    // header's other buttons.
    QCOMPARE(settings->size(), QSize(18, 18));
    QCOMPARE(placeOf(view->overlayHeader()->foldButton(), view.get()).left() -
                 placeOf(settings, view.get()).right() - 1,
             7);
    settings->click();
    QTRY_VERIFY(settings->menu()->isVisible());
    QStringList texts;
    for (const QAction *action : settings->menu()->actions()) {
        texts.append(action->text());
    }
    settings->menu()->close();
    QVERIFY2(texts.contains(u"Quit Morvantide"_s), qPrintable(texts.join(u", "_s)));
    Q_EMIT settings->updateCheckRequested();
    QCOMPARE(rig.updates.checks, 1);

    // A tray shows the icon (now, or later): the popup has the menu, the panel leaves it out.
    SharedChoices::instance()->setIconShown(true);
    QVERIFY(!settings->isVisible());
    SharedChoices::instance()->setIconShown(false);
    QVERIFY(settings->isVisible());
}

void TestFeedView::dragArea()
{
    Rig &rig = newRig();
    auto view = rig.view(Mode::overlay, nullptr, OverlaySize);
    showView(view.get());
    OverlayHeader *header = view->overlayHeader();
    auto *area = new QWidget;
    header->setDragArea(area);
    QCOMPARE(area->parentWidget(), header);
    QCOMPARE(area->geometry(), header->rect());
    // Under every control: the controls keep their clicks.
    QCOMPARE(header->childAt(header->foldButton()->geometry().center()), header->foldButton());
    QCOMPARE(header->childAt(QPoint(header->width() / 2 + 20, 2)), area);
    view->resize(300, 360);
    QApplication::processEvents();
    QCOMPARE(area->geometry(), header->rect());
}

void TestFeedView::tabs()
{
    Rig &rig = newRig();
    auto menu = rig.view(Mode::menu, nullptr, MenuSize);
    auto floating = rig.view(Mode::overlay, nullptr, OverlaySize);
    showView(menu.get());
    showView(floating.get());
    const QList<Chip *> chips = menu->menuHeader()->chips();
    QStringList labels;
    for (Chip *chip : chips) {
        // The chosen one says so after its name (a screen reader says no state of a tab).
        QString label = accessibleName(chip);
        QCOMPARE(label.endsWith(AccessibleRoles::SelectedSuffix), chip->isActive());
        if (chip->isActive()) {
            label.chop(AccessibleRoles::SelectedSuffix.size());
        }
        labels.append(label);
    }
    const QStringList titles{u"My stocks"_s,    u"Everything"_s, u"Press releases"_s,
                             u"Insider buys"_s, u"SEC"_s,        u"FDA"_s,
                             u"Analysts"_s};
    QCOMPARE(labels, titles);
    QVERIFY(chips[1]->isActive());

    // A chip at the far end of the strip: reached by turning the wheel, and chosen.
    QScrollArea *strip = menu->menuHeader()->chipStrip();
    QCOMPARE(strip->horizontalScrollBar()->value(), 0);
    QVERIFY(strip->horizontalScrollBar()->maximum() > 0);
    // The strip shows it goes on: at its right end the chips fade into the background, at its
    // left end (scrolled to the start) they do not.
    const auto edgeShades = [&] {
        QImage image(menu->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::black);
        menu->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRect place = placeOf(strip, menu.get());
        const qreal middle = place.center().y();
        return std::pair{ViewTesting::pixel(image, QPointF(place.left() + 2, middle)),
                         ViewTesting::pixel(image, QPointF(place.right() - 1, middle))};
    };
    auto [left, right] = edgeShades();
    QVERIFY2(ViewTesting::near(right, Theme::bg(), 3), qPrintable(right.name()));
    QVERIFY2(!ViewTesting::near(left, Theme::bg(), 3), qPrintable(left.name()));
    QWheelEvent wheel(QPointF(20, 10), strip->viewport()->mapToGlobal(QPointF(20, 10)), QPoint(),
                      QPoint(0, -1200), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip->viewport(), &wheel);
    QCOMPARE(strip->horizontalScrollBar()->value(), strip->horizontalScrollBar()->maximum());
    std::tie(left, right) = edgeShades();
    QVERIFY2(ViewTesting::near(left, Theme::bg(), 3), qPrintable(left.name()));
    QTest::mouseClick(chips[5], Qt::LeftButton);
    QCOMPARE(rig.store.tab(), FeedTab::fda);
    QVERIFY(chips[5]->isActive());
    QVERIFY(!chips[1]->isActive());
    TabMenu *tabMenu = floating->overlayHeader()->tabMenu();
    QCOMPARE(tabMenu->title(), u"FDA"_s);

    // The floating feed's menu: seven plain titles; choosing one sets the tab.
    QStringList items;
    for (const QAction *action : tabMenu->menu()->actions()) {
        items.append(action->text());
        QVERIFY(!action->isCheckable());
    }
    QCOMPARE(items, titles);
    QTest::mouseClick(tabMenu, Qt::LeftButton);
    QTRY_VERIFY(tabMenu->menu()->isVisible());
    QAction *sec = tabMenu->menu()->actions().at(4);
    QTest::mouseClick(tabMenu->menu(), Qt::LeftButton, {},
                      tabMenu->menu()->actionGeometry(sec).center());
    QCOMPARE(rig.store.tab(), FeedTab::sec);
    QCOMPARE(tabMenu->title(), u"SEC"_s);
    QVERIFY(chips[4]->isActive());
}

void TestFeedView::settingsMenuSignIn()
{
    Rig &rig = newRig();
    rig.show(FeedTab::everything);
    auto view = rig.view(Mode::menu, nullptr, MenuSize);
    showView(view.get());
    QVERIFY(view->storyList());
    SettingsMenu *settings = view->menuHeader()->settingsMenu();
    QTest::mouseClick(settings, Qt::LeftButton);
    QTRY_VERIFY(settings->menu()->isVisible());
    QAction *signIn = nullptr;
    for (QAction *action : settings->menu()->actions()) {
        if (action->isVisible() && action->text() == u"Sign in"_s) {
            signIn = action;
        }
    }
    QVERIFY(signIn);
    QTest::mouseClick(settings->menu(), Qt::LeftButton, {},
                      settings->menu()->actionGeometry(signIn).center());
    QCOMPARE(rig.store.tab(), FeedTab::following);
    QVERIFY(view->menuHeader()->chips().constFirst()->isActive());
    QVERIFY(view->signInView());
    QVERIFY(view->signInView()->isVisible());
    QVERIFY(view->signInView()->emailField()->isVisible());
}

void TestFeedView::updateCheck()
{
    Rig &rig = newRig();
    auto view = rig.view(Mode::menu, nullptr, MenuSize);
    showView(view.get());
    Q_EMIT view->menuHeader()->settingsMenu()->updateCheckRequested();
    QCOMPARE(rig.updates.checks, 1);

    // Without an update check the entry does nothing.
    FeedViewDeps deps = rig.deps();
    deps.updateCheck = nullptr;
    FeedView bare(&rig.store, Mode::menu, nullptr, deps);
    Q_EMIT bare.menuHeader()->settingsMenu()->updateCheckRequested();
    QCOMPARE(rig.updates.checks, 1);
}

void TestFeedView::foldedTexts_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<FeedTab>("tab");
    QTest::addColumn<QString>("text");
    QTest::newRow("signed out, my stocks")
        << false << FeedTab::following << u"Sign in to see your stocks"_s;
    QTest::newRow("signed in, my stocks")
        << true << FeedTab::following << u"Waiting for the next story"_s;
    QTest::newRow("signed out, everything")
        << false << FeedTab::everything << u"Waiting for the next story"_s;
}

void TestFeedView::foldedTexts()
{
    QFETCH(bool, signedIn);
    QFETCH(FeedTab, tab);
    QFETCH(QString, text);
    Rig &rig = newRig();
    rig.demo.service().scriptStories({});
    if (signedIn) {
        rig.signInFollowing({1, 2, 3});
        rig.loadAccount();
    }
    rig.show(tab);
    QVERIFY(rig.store.items().isEmpty());
    StandInOverlay overlay;
    overlay.show();
    overlay.setFolded(true);
    auto view = rig.view(Mode::overlay, &overlay, FoldedSize);
    showView(view.get());
    FoldedStory *folded = view->foldedStory();
    QVERIFY(folded);
    QCOMPARE(folded->text(), text);
    QVERIFY(!folded->row());
    QVERIFY(!view->body());
    // Centred in the space under the header, in dim 12-point text.
    const QRect label = placeOf(folded->findChild<TextLabel *>(), folded);
    QCOMPARE(folded->findChild<TextLabel *>()->color(), Theme::dim());
    QVERIFY(std::abs(label.center().y() - folded->height() / 2) <= 1);
    QCOMPARE(placeOf(folded, view.get()).top(), view->header()->height());
    QCOMPARE(placeOf(folded, view.get()).bottom(), view->height() - 1);
}

void TestFeedView::foldAndUnfold()
{
    Rig &rig = newRig();
    Prefs::setWelcomed(rig.settings, false);
    rig.show(FeedTab::everything);
    StandInOverlay overlay;
    overlay.show();
    auto view = rig.view(Mode::overlay, &overlay, OverlaySize);
    showView(view.get());
    QVERIFY(view->storyList());
    QVERIFY(view->welcomeNote() && view->welcomeNote()->isVisible());

    overlay.toggleFold();
    QVERIFY(view->foldedStory());
    QVERIFY(!view->body());
    QVERIFY(!view->welcomeNote()->isVisible());
    QCOMPARE(view->foldedStory()->row()->item(), rig.store.items().constFirst());

    overlay.toggleFold();
    QVERIFY(!view->foldedStory());
    QVERIFY(view->storyList());
    QVERIFY(view->welcomeNote()->isVisible());

    // The menu's view never folds, even when the floating feed is folded.
    overlay.setFolded(true);
    auto menu = rig.view(Mode::menu, &overlay, MenuSize);
    QVERIFY(!menu->foldedStory());
    QVERIFY(menu->storyList());
}

void TestFeedView::spring()
{
    // A spring of 0.5 s response and 0.85 damping fraction: released at rest, it first reaches
    // its end after about 0.35 s, peaks a little past it, and stays within a thousandth after
    // settling.
    QCOMPARE(FoldedSpring.response(), 0.5);
    QCOMPARE(FoldedSpring.dampingFraction(), 0.85);
    QCOMPARE(FoldedSpring.value(0), 0.0);
    const double omega = 2 * M_PI / 0.5;
    const double damped = omega * std::sqrt(1 - 0.85 * 0.85);
    const double peakTime = M_PI / damped;
    const double overshoot = std::exp(-0.85 * omega * peakTime);
    QVERIFY(std::abs(FoldedSpring.value(peakTime) - (1 + overshoot)) < 1e-9);
    QVERIFY(FoldedSpring.value(0.1) > 0.2 && FoldedSpring.value(0.1) < 0.8);
    for (double t = FoldedSpring.settlingTime(); t < 2; t += 0.01) {
        QVERIFY(std::abs(FoldedSpring.value(t) - 1) < 1e-3);
    }
    QVERIFY(FoldedSpring.settlingTime() < 0.75);
    // Made without a word on the terminal (the panel makes one at every start).
    QTest::failOnWarning(QRegularExpression(u"QEasingCurve"_s));
    const QEasingCurve curve = foldedSpringCurve();
    QCOMPARE(curve.type(), QEasingCurve::Custom);
    QCOMPARE(curve.valueForProgress(0), 0.0);
    QCOMPARE(curve.valueForProgress(1), 1.0);
}

void TestFeedView::newStoryWhileFolded()
{
    Rig &rig = newRig();
    rig.show(FeedTab::everything);
    StandInOverlay overlay;
    overlay.show();
    overlay.setFolded(true);
    auto view = rig.view(Mode::overlay, &overlay, FoldedSize);
    showView(view.get());
    FoldedStory *folded = view->foldedStory();
    CompactRow *old = folded->row();
    QVERIFY(old);
    QCOMPARE(placeOf(old, folded).top(), 0);
    const QImage before = ViewTesting::render(view.get());

    rig.demo.service().addStories(1);
    rig.refresh();
    QVERIFY(rig.store.items().constFirst().id > old->item().id);
    CompactRow *arriving = folded->row();
    QCOMPARE(arriving->item(), rig.store.items().constFirst());
    QCOMPARE(folded->leavingFace(), old);
    QVariantAnimation *transition = folded->transition();
    QCOMPARE(transition->state(), QAbstractAnimation::Running);

    // Part way: the new story comes down from above, the old one is pushed down and out, both
    // clipped to the folded area (the header above is drawn as before).
    transition->pause();
    transition->setCurrentTime(transition->duration() / 5);
    const int h = folded->height();
    const int arrivingTop = placeOf(arriving, folded).top();
    QVERIFY2(arrivingTop < 0 && arrivingTop > -h, qPrintable(QString::number(arrivingTop)));
    QCOMPARE(placeOf(old, folded).top(), arrivingTop + h);
    const QImage during = ViewTesting::render(view.get());
    ViewTesting::save(during, u"feed-folded-push"_s);
    const int headerHeight = view->header()->height();
    const qreal ratio = during.devicePixelRatio();
    QCOMPARE(during.copy(0, 0, during.width(), int(headerHeight * ratio)),
             before.copy(0, 0, before.width(), int(headerHeight * ratio)));

    transition->resume();
    QTRY_COMPARE(transition->state(), QAbstractAnimation::Stopped);
    QVERIFY(!folded->leavingFace());
    QCOMPARE(folded->row(), arriving);
    QCOMPARE(placeOf(arriving, folded).top(), 0);

    // The same story again (a poll with nothing new): no transition.
    rig.refresh();
    QCOMPARE(folded->row(), arriving);
    QCOMPARE(transition->state(), QAbstractAnimation::Stopped);

    // The folded row's clock: a tick moves its "now".
    rig.clock.advance(30s);
    QTRY_COMPARE(folded->row()->now(), rig.clock.now());
}

void TestFeedView::opacity_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<qreal>("opacity");
    QTest::newRow("overlay") << Mode::overlay << 0.5;
    QTest::newRow("menu") << Mode::menu << 1.0;
}

void TestFeedView::opacity()
{
    QFETCH(Mode, mode);
    QFETCH(qreal, opacity);
    Rig &rig = newRig();
    Prefs::setOverlayOpacity(rig.settings, 0.5);
    rig.demo.service().scriptStories({});
    rig.show(FeedTab::everything);
    auto view = rig.view(mode, nullptr, mode == Mode::menu ? MenuSize : OverlaySize);
    showView(view.get());
    QCOMPARE(view->backgroundOpacity(), opacity);

    // Drawn over black, as a translucent panel over a dark window.
    ViewTesting::placeOnScreen(view.get(), 2);
    QImage image(view->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::black);
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor expected = ViewTesting::over(Theme::withOpacity(Theme::bg(), opacity), Qt::black);
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, QPointF(5, view->height() - 5)), expected));
    // The title stays opaque: its brightest pixels are the text colour itself.
    const QRect title = placeOf(view->message()->titleLabel(), view.get());
    int brightest = 0;
    for (int y = title.top() * 2; y < title.bottom() * 2; ++y) {
        for (int x = title.left() * 2; x < title.right() * 2; ++x) {
            brightest = std::max(brightest, qGray(image.pixel(x, y)));
        }
    }
    QVERIFY(std::abs(brightest - qGray(Theme::text().rgb())) <= 3);
}

// The settings menu lives in the popup's view; the floating feed's view shows its choice at once.
void TestFeedView::opacityFromTheOtherView()
{
    Rig &rig = newRig();
    auto menu = rig.view(Mode::menu, nullptr, MenuSize);
    auto floating = rig.view(Mode::overlay, nullptr, OverlaySize);
    connect(menu.get(), &FeedView::overlayOpacityChanged, floating.get(),
            &FeedView::preferencesChanged);
    QSignalSpy chosen(menu.get(), &FeedView::overlayOpacityChanged);
    QCOMPARE(floating->backgroundOpacity(), 0.94);
    SettingsMenu *settings = menu->menuHeader()->settingsMenu();
    Q_EMIT settings->overlayOpacityChanged(0.7);
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.constFirst().constFirst().toReal(), 0.7);
    Prefs::setOverlayOpacity(rig.settings, 0.7);
    QCOMPARE(floating->backgroundOpacity(), 0.7);
    QCOMPARE(menu->backgroundOpacity(), 1.0);
}

// An opacity chosen in the popup's settings menu reaches the floating feed that shows, all of
// it: the header, the list of stories and the space between them, at once.
void TestFeedView::opacityReachesTheShownPanel()
{
    Rig &rig = newRig();
    Prefs::setOverlayOpacity(rig.settings, 0.94);
    rig.show(FeedTab::everything);
    auto floating = rig.view(Mode::overlay, nullptr, OverlaySize);
    showView(floating.get());
    QTRY_VERIFY(floating->storyList() && floating->storyList()->isVisible());
    auto menu = rig.view(Mode::menu, nullptr, MenuSize);

    QMenu *settings = menu->menuHeader()->settingsMenu()->menu();
    QAction *choices = nullptr;
    for (QAction *action : settings->actions()) {
        if (action->text() == u"Floating feed opacity"_s) {
            choices = action;
        }
    }
    QVERIFY(choices && choices->menu());
    QAction *lightest = nullptr;
    for (QAction *action : choices->menu()->actions()) {
        if (qFuzzyCompare(action->data().toDouble(), 0.65)) {
            lightest = action;
        }
    }
    QVERIFY(lightest);
    lightest->trigger();
    QCOMPARE(floating->backgroundOpacity(), 0.65);

    QImage image(floating->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::black);
    floating->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    ViewTesting::save(image, u"overlay-opacity-65"_s);
    const QColor expected = ViewTesting::over(Theme::withOpacity(Theme::bg(), 0.65), Qt::black);
    const QRect list = placeOf(floating->storyList(), floating.get());
    for (const QPointF at :
         {QPointF(list.left() + 2, list.top() + 2), QPointF(list.left() + 2, list.center().y()),
          QPointF(floating->width() - 30, floating->height() - 3)}) {
        const QColor shown = ViewTesting::pixel(image, at);
        QVERIFY2(ViewTesting::near(shown, expected, 3),
                 qPrintable(u"at %1,%2: %3, expected %4"_s.arg(at.x()).arg(at.y()).arg(
                     shown.name(), expected.name())));
    }
    Prefs::setOverlayOpacity(rig.settings, 0.94);
}

void TestFeedView::markSeen()
{
    Rig &rig = newRig();
    rig.show(FeedTab::everything);
    rig.demo.service().addStories(2);
    rig.refresh();
    QCOMPARE(rig.store.unseen(), 2);

    // The floating feed appearing clears nothing.
    auto floating = rig.view(Mode::overlay, nullptr, OverlaySize);
    showView(floating.get());
    QCOMPARE(rig.store.unseen(), 2);

    auto menu = rig.view(Mode::menu, nullptr, MenuSize);
    showView(menu.get());
    QCOMPARE(rig.store.unseen(), 0);

    // Each time the popup's view appears again.
    menu->hide();
    rig.demo.service().addStories(3);
    rig.refresh();
    QCOMPARE(rig.store.unseen(), 3);
    showView(menu.get());
    QCOMPARE(rig.store.unseen(), 0);
}

void TestFeedView::welcomeNote_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::newRow("menu") << Mode::menu;
    QTest::newRow("overlay") << Mode::overlay;
}

void TestFeedView::welcomeNote()
{
    QFETCH(Mode, mode);
    Rig &rig = newRig();
    Prefs::setWelcomed(rig.settings, false);
    rig.show(FeedTab::everything);
    auto view = rig.view(mode, nullptr, mode == Mode::menu ? MenuSize : OverlaySize);
    showView(view.get());
    WelcomeNote *note = view->welcomeNote();
    QVERIFY(note);
    QCOMPARE(note->isCompact(), mode == Mode::overlay);
    // Between the header and the body.
    QCOMPARE(placeOf(note, view.get()).top(), view->header()->height());
    QCOMPARE(placeOf(view->body(), view.get()).top(), placeOf(note, view.get()).bottom() + 1);

    QTest::mouseClick(note->doneButton(), Qt::LeftButton);
    QVERIFY(Prefs::welcomed(rig.settings));
    QTRY_VERIFY(!view->welcomeNote());
    QTRY_COMPARE(placeOf(view->body(), view.get()).top(), view->header()->height());
    // Never again, in a new view either.
    auto next = rig.view(mode, nullptr, MenuSize);
    QVERIFY(!next->welcomeNote());
}

void TestFeedView::keyboard()
{
    Rig &rig = newRig();
    rig.show(FeedTab::everything);
    QVERIFY(rig.store.items().size() >= 40);
    auto view = rig.view(Mode::menu, nullptr, MenuSize);
    showView(view.get());
    view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
    StoryList *list = view->storyList();
    const QList<RowBase *> rows = list->rows();

    // Tab runs through the header's buttons, the chosen feed's chip and the top story: the
    // chips and the stories are one stop each.
    MenuHeader *header = view->menuHeader();
    header->pinButton()->setFocus(Qt::TabFocusReason);
    QList<QWidget *> reached{header->pinButton()};
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.append(QApplication::focusWidget());
    }
    Chip *chosen = header->chips()[FeedTabs::allCases().indexOf(FeedTab::everything)];
    QCOMPARE(reached, (QList<QWidget *>{header->pinButton(), header->settingsMenu(), chosen,
                                        rows[0], header->pinButton()}));
    // Left and Right go from chip to chip, Return chooses; the last one, reached with the
    // keyboard, scrolls into the strip's view.
    chosen->setFocus(Qt::TabFocusReason);
    QTest::keyClick(chosen, Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), header->chips().first());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QCOMPARE(QApplication::focusWidget(), header->chips().constLast());
    const QRect lastChip = placeOf(header->chips().constLast(), header->chipStrip()->viewport());
    QVERIFY(header->chipStrip()->viewport()->rect().contains(lastChip));
    QCOMPARE(rig.store.tab(), FeedTab::everything);
    // Tab leaves the chips from the one focused; back in, Tab lands on the chosen feed's.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), header->settingsMenu());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), chosen);

    // The arrows move from story to story, scrolling as needed; Return opens the focused one.
    rows[0]->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    }
    QCOMPARE(QApplication::focusWidget(), rows[12]);
    QVERIFY(list->verticalScrollBar()->value() > 0);
    QVERIFY(list->viewport()->rect().contains(placeOf(rows[12], list->viewport())));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), rows[11]);
    // Right reaches the story's ticker tags, Left comes back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), rows[11]->tags().first());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), rows[11]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(rig.browser.opened().constLast().toString(),
             Config::siteBase().toString(QUrl::StripTrailingSlash) + u"/insight/"_s +
                 QString::number(rows[11]->item().id));
    // Tab from a story leaves the list; back in, it lands on the story last focused.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), chosen);

    // Escape belongs to the host (the popup closes on it): the view lets it through.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    escape.ignore();
    QApplication::sendEvent(rows[11], &escape);
    QVERIFY(!escape.isAccepted());

    // Page Down and Page Up move the focus a view's height, Home and End to either end.
    rows[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rows[0], Qt::Key_PageDown);
    auto *paged = qobject_cast<RowBase *>(QApplication::focusWidget());
    QVERIFY(paged && rows.indexOf(paged) > 2);
    QVERIFY(placeOf(paged, list).top() >= 0);
    QTest::keyClick(paged, Qt::Key_PageUp);
    QCOMPARE(QApplication::focusWidget(), rows[0]);
    QTest::keyClick(rows[0], Qt::Key_End);
    QCOMPARE(QApplication::focusWidget(), rows.constLast());
    QCOMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    QTest::keyClick(rows.constLast(), Qt::Key_Home);
    QCOMPARE(QApplication::focusWidget(), rows[0]);
    QCOMPARE(list->verticalScrollBar()->value(), 0);

    // A story arrives on top while the top story has the focus: the list is still one stop,
    // Shift+Tab leaves it; back in, Tab lands on the newest story.
    rig.demo.service().addStories(1);
    rig.refresh();
    RowBase *newest = list->rows().constFirst();
    QVERIFY(newest != rows[0]);
    QCOMPARE(QApplication::focusWidget(), rows[0]);
    QTest::keyClick(rows[0], Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), chosen);
    QTest::keyClick(chosen, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), newest);
}

void TestFeedView::focusMarkStandsOut_data()
{
    QTest::addColumn<QString>("control");
    for (const char *control : {"story", "chosen chip", "resting chip", "pin", "settings",
                                "Sign in", "Apple", "Google", "Create one free"}) {
        QTest::newRow(control) << QString::fromLatin1(control);
    }
}

// The keyboard's focus mark stands out from what is under it by 3:1 or more, measured on the
// view as rendered at the screen's pixel ratio with and without it.
void TestFeedView::focusMarkStandsOut()
{
    QFETCH(QString, control);
    Rig &rig = newRig();
    const bool form = control == u"Sign in"_s || control == u"Apple"_s || control == u"Google"_s ||
                      control == u"Create one free"_s;
    rig.show(form ? FeedTab::following : FeedTab::everything);
    auto view = rig.view(Mode::menu, nullptr, MenuSize);
    showView(view.get());
    view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
    MenuHeader *header = view->menuHeader();
    QWidget *target = nullptr;
    if (control == u"story"_s) {
        target = view->storyList()->rows().value(0);
    } else if (control == u"chosen chip"_s) {
        target = header->chips()[FeedTabs::allCases().indexOf(FeedTab::everything)];
    } else if (control == u"resting chip"_s) {
        target = header->chips().first();
    } else if (control == u"pin"_s) {
        target = header->pinButton();
    } else if (control == u"settings"_s) {
        target = header->settingsMenu();
    } else if (SignInView *signIn = view->signInView()) {
        for (QWidget *widget : signIn->findChildren<QWidget *>()) {
            if (accessibleName(widget) == control) {
                target = widget;
            }
        }
    }
    QVERIFY(target);
    // Away from the pointer, which would highlight it.
    QCursor::setPos(view->mapToGlobal(QPoint(-50, -50)));
    view->setFocus(Qt::OtherFocusReason);
    ViewTesting::deliverPaints();
    const qreal ratio = 2.0;
    if (auto *row = qobject_cast<RowBase *>(target); row && !row->item().companies.isEmpty()) {
        // The logo drawn from the start, not arriving between the two pictures.
        QTRY_VERIFY(rig.store.logo(row->item().companies.first()).has_value());
        ViewTesting::deliverPaints();
    }
    const QImage plain = ViewTesting::render(view.get(), ratio);
    target->setFocus(Qt::TabFocusReason);
    QVERIFY(target->hasFocus());
    ViewTesting::deliverPaints();
    const QImage marked = ViewTesting::render(view.get(), ratio);
    ViewTesting::save(marked, u"focus-mark-"_s + QString(control).replace(u' ', u'-'));

    // The pixels the mark changed by 3:1 or more (a highlighted background changes by less).
    const QRect area = QRectF(QPointF(placeOf(target, view.get()).topLeft()) * ratio,
                              QSizeF(target->size()) * ratio)
                           .toAlignedRect();
    int clear = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            clear += Theme::contrast(plain.pixelColor(x, y), marked.pixelColor(x, y)) >= 3.0;
        }
    }
    // A mark all round the control, a device pixel thick at the least: as many pixels as the
    // control's outline is long.
    const int outline = int(2 * (target->width() + target->height()) * ratio);
    QVERIFY2(clear >= outline,
             qPrintable(u"%1 pixels stand out 3:1, of %2 needed"_s.arg(clear).arg(outline)));
}

void TestFeedView::accessibleNames_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("folded");
    QTest::newRow("menu") << Mode::menu << false;
    QTest::newRow("overlay") << Mode::overlay << false;
    QTest::newRow("overlay, folded") << Mode::overlay << true;
}

void TestFeedView::accessibleNames()
{
    QFETCH(Mode, mode);
    QFETCH(bool, folded);
    Rig &rig = newRig();
    Prefs::setWelcomed(rig.settings, false);
    rig.demo.service().pauseFeed(60s);
    rig.show(FeedTab::everything);
    StandInOverlay overlay;
    overlay.setFolded(folded);
    auto view = rig.view(mode, &overlay, mode == Mode::menu ? MenuSize : OverlaySize);
    showView(view.get());
    int controls = 0;
    for (QWidget *widget : view->findChildren<QWidget *>()) {
        if (widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus)) {
            ++controls;
            QVERIFY2(!accessibleName(widget).isEmpty(), widget->metaObject()->className());
        }
    }
    QVERIFY(controls > 3);
}

void TestFeedView::renders_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("welcome");
    QTest::addColumn<qreal>("ratio");
    for (const QString &state : {u"signin"_s, u"nofollows"_s, u"list"_s, u"paused"_s, u"error"_s,
                                 u"loading"_s, u"empty"_s}) {
        QTest::addRow("feed-menu-%s", qPrintable(state)) << Mode::menu << state << false << 2.0;
    }
    QTest::newRow("feed-menu-welcome") << Mode::menu << u"list"_s << true << 2.0;
    QTest::newRow("feed-menu-list@1x") << Mode::menu << u"list"_s << false << 1.0;
    QTest::newRow("feed-menu-welcome@1x") << Mode::menu << u"list"_s << true << 1.0;
    QTest::newRow("feed-overlay-list") << Mode::overlay << u"list"_s << false << 2.0;
    QTest::newRow("feed-overlay-paused") << Mode::overlay << u"paused"_s << false << 2.0;
    QTest::newRow("feed-overlay-signin") << Mode::overlay << u"signin"_s << false << 2.0;
    QTest::newRow("feed-overlay-welcome") << Mode::overlay << u"list"_s << true << 2.0;
    QTest::newRow("feed-overlay-list@1x") << Mode::overlay << u"list"_s << false << 1.0;
    QTest::newRow("feed-folded") << Mode::overlay << u"folded"_s << false << 2.0;
    QTest::newRow("feed-folded-signin") << Mode::overlay << u"folded-signin"_s << false << 2.0;
    QTest::newRow("feed-folded@1x") << Mode::overlay << u"folded"_s << false << 1.0;
}

void TestFeedView::renders()
{
    QFETCH(Mode, mode);
    QFETCH(QString, state);
    QFETCH(bool, welcome);
    QFETCH(qreal, ratio);
    Rig &rig = newRig();
    Prefs::setWelcomed(rig.settings, !welcome);
    StandInOverlay overlay;
    overlay.show();
    QSize size = mode == Mode::menu ? MenuSize : OverlaySize;
    if (state == u"signin"_s || state == u"folded-signin"_s) {
        rig.show(FeedTab::following);
    } else if (state == u"nofollows"_s) {
        rig.signInFollowing({});
        rig.loadAccount();
        rig.show(FeedTab::following);
    } else if (state == u"paused"_s) {
        rig.demo.service().pauseFeed(247s);
        rig.show(FeedTab::everything);
    } else if (state == u"error"_s) {
        rig.demo.service().forceStatus(500, 1, u"api/feed"_s);
        rig.show(FeedTab::everything);
    } else if (state == u"loading"_s) {
        rig.demo.service().forceFault(DemoFault::Kind::Stall, 1, u"api/feed"_s);
        rig.store.setTab(FeedTab::everything);
    } else if (state == u"empty"_s) {
        rig.demo.service().scriptStories({});
        rig.show(FeedTab::everything);
    } else {
        rig.show(FeedTab::everything);
    }
    if (state.startsWith(u"folded"_s)) {
        overlay.setFolded(true);
        size = FoldedSize;
    }
    auto view = rig.view(mode, &overlay, size);
    showView(view.get());
    // The rows' logos arrive from the service.
    if (view->storyList() || view->foldedStory()) {
        QTest::qWait(300);
    }
    ViewTesting::save(ViewTesting::render(view.get(), ratio),
                      QString::fromLatin1(QTest::currentDataTag()));
    // Every row is as tall as its text needs at the width it has: a title that wraps once more
    // in the narrow floating feed is not cut.
    if (StoryList *list = view->storyList()) {
        for (const RowBase *row : list->rows()) {
            QCOMPARE(row->width(), list->viewport()->width());
            QCOMPARE(row->height(), row->heightForWidth(row->width()));
        }
    }
    // The design's frame: the header on top, the body under it to the bottom edge.
    QCOMPARE(placeOf(view->header(), view.get()).top(), 0);
    QWidget *body = view->body() ? view->body() : view->foldedStory();
    QCOMPARE(placeOf(body, view.get()).bottom(), view->height() - 1);
    rig.demo.service().clearFaults();
}

QTEST_MAIN(TestFeedView)
#include "tst_feed_view.moc"
