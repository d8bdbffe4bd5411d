// The snapshot sequence in this process, over a feed store on the in-process demo service and the
// floating panel's controller, as the application hands them over at launch. The manual clock
// runs 100 ms ahead every 5 ms while the application's event loop runs, so the sequence's 16.5
// (or 40.5) seconds pass in a moment and end in the quit that returns from the event loop. The
// primary screen has a device-pixel ratio of 2 (tests/views/screens.json).

#include "Lifelong.h"
#include "diagnostics/Snapshot.h"
#include "shell/panel/OverlayController.h"

#include "feed/FeedTab.h"
#include "feed/Prefs.h"
#include "views/FeedView.h"
#include "views/story/FoldedStory.h"
#include "views/story/PausedBar.h"

#include "OverlayRig.h"
#include "ViewTesting.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What the feed view of one snapshot showed when it was drawn.
struct Drawn
{
    qint64 atMs; // manual time since the sequence started
    Mode mode;
    QSize size; // points
    FeedTab tab;
    bool paused;    // the store's pausedUntil was set
    bool pausedBar; // a paused bar was on the view
    bool folded;    // the folded feed showed
    std::optional<FeedView::Content> content;
};

// Notes every snapshot as its window is taken off the screen, right after the drawing: the
// snapshot windows are the top-level windows at (-5000, -5000).
class SnapshotWatch : public QObject
{
public:
    SnapshotWatch(FeedStore *store, ManualClock *clock) : m_store(store), m_clock(clock)
    {
        m_start = clock->now();
        qApp->installEventFilter(this);
    }
    ~SnapshotWatch() override { qApp->removeEventFilter(this); }

    QList<Drawn> drawn;
    qint64 elapsedMs() const { return m_start.msecsTo(m_clock->now()); }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Hide || !object->isWidgetType()) {
            return false;
        }
        auto *window = static_cast<QWidget *>(object);
        if (!window->isWindow() || window->pos() != QPoint(-5000, -5000)) {
            return false;
        }
        auto *view = window->findChild<FeedView *>();
        if (!view) {
            return false;
        }
        bool bar = false;
        for (const PausedBar *paused : view->findChildren<PausedBar *>()) {
            bar = bar || paused->isVisibleTo(window);
        }
        drawn.append({elapsedMs(), view->mode(), view->size(), m_store->tab(),
                      m_store->pausedUntil().has_value(), bar,
                      view->foldedStory() && view->foldedStory()->isVisibleTo(window),
                      view->content()});
        return false;
    }

private:
    FeedStore *m_store;
    ManualClock *m_clock;
    QDateTime m_start;
};

// Runs the application's event loop with the manual clock moving until the application quits;
// false when it did not quit within a minute.
bool runUntilQuit(ManualClock &clock)
{
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, &clock, [&clock] { clock.advance(100ms); });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    tick.start();
    limit.start(60000);
    return QApplication::exec() == 0;
}

void setVariable(const char *name, bool set, const QByteArray &value = "1")
{
    if (set) {
        qputenv(name, value);
    } else {
        qunsetenv(name);
    }
}

QStringList filesIn(const QString &directory)
{
    QStringList names = QDir(directory).entryList(QDir::Files);
    names.sort();
    return names;
}

using Rig = OverlayRig;

// Like the application's, a store lives to the end of the process.
Rig &newRig()
{
    return lifelong<Rig>();
}

} // namespace

class TestSnapshot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void sequence_data();
    void sequence();
    void withoutVariableNothingHappens();
};

void TestSnapshot::initTestCase()
{
    ViewTesting::useAppFonts();
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
}

void TestSnapshot::init()
{
    for (const char *name :
         {"MORVANTIDE_SNAPSHOT", "MORVANTIDE_SNAPSHOT_TABS", "MORVANTIDE_SNAPSHOT_LIVE"}) {
        qunsetenv(name);
    }
}

void TestSnapshot::cleanup()
{
    init();
}

void TestSnapshot::sequence_data()
{
    QTest::addColumn<bool>("tabs");
    QTest::addColumn<bool>("folded");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("missingDirectory");
    QTest::addColumn<QStringList>("files");

    const QStringList main{u"menu.png"_s, u"overlay.png"_s};
    const QStringList withTabs{u"menu-following.png"_s, u"menu-insiderBuys.png"_s, u"menu.png"_s,
                               u"overlay.png"_s};
    QTest::newRow("menu and panel") << false << false << false << false << false << main;
    QTest::newRow("folded panel") << false << true << false << false << false << main;
    QTest::newRow("with tabs") << true << false << false << false << false << withTabs;
    QTest::newRow("paused feed") << false << false << true << false << false << main;
    QTest::newRow("paused feed drawn live") << true << false << true << true << false << withTabs;
    QTest::newRow("missing directory") << true << false << false << false << true << QStringList{};
}

void TestSnapshot::sequence()
{
    QFETCH(bool, tabs);
    QFETCH(bool, folded);
    QFETCH(bool, paused);
    QFETCH(bool, live);
    QFETCH(bool, missingDirectory);
    QFETCH(QStringList, files);

    Rig &rig = newRig();
    if (paused) {
        rig.demo.service().pauseFeed(std::chrono::hours(1));
    }
    Prefs::setOverlayFolded(rig.settings, folded);
    OverlayController overlay(&rig.views, &rig.clock, &rig.settings);
    QCOMPARE(overlay.isFolded(), folded);
    rig.store.start();
    QTRY_VERIFY(!rig.store.items().isEmpty());
    QCOMPARE(rig.store.pausedUntil().has_value(), paused);

    QTemporaryDir scratch;
    const QString directory = missingDirectory ? scratch.filePath(u"missing"_s) : scratch.path();
    setVariable("MORVANTIDE_SNAPSHOT", true, QFile::encodeName(directory));
    setVariable("MORVANTIDE_SNAPSHOT_TABS", tabs);
    setVariable("MORVANTIDE_SNAPSHOT_LIVE", live);

    SnapshotWatch watch(&rig.store, &rig.clock);
    Snapshot::runIfAsked(&rig.views, &overlay, &rig.clock);
    QVERIFY2(runUntilQuit(rig.clock), "the sequence did not quit the application");

    QCOMPARE(filesIn(missingDirectory ? scratch.path() : directory), files);
    QVERIFY(!missingDirectory || !QDir(directory).exists());

    // Each picture is drawn after its waits and 1.5 seconds of settling: 8 + 1.5, then 4 + 1.5,
    // then the panel's 1.5; each tab 5 + 1.5, then 4 + 1.5.
    QList<qint64> times{9500, 15000, 16500};
    QList<FeedTab> tabOf(3, FeedTab::everything);
    if (tabs) {
        times << 23000 << 28500 << 35000 << 40500;
        tabOf << FeedTab::following << FeedTab::following << FeedTab::insiderBuys
              << FeedTab::insiderBuys;
    }
    QCOMPARE(watch.drawn.size(), times.size());
    for (int i = 0; i < watch.drawn.size(); ++i) {
        const Drawn &drawn = watch.drawn.at(i);
        QCOMPARE(drawn.atMs, times.at(i));
        QCOMPARE(drawn.tab, tabOf.at(i));
        const bool panel = i == 2;
        QCOMPARE(drawn.mode, panel ? Mode::overlay : Mode::menu);
        QCOMPARE(drawn.size, panel ? QSize(340, folded ? 96 : 360) : QSize(420, 580));
        QCOMPARE(drawn.folded, panel && folded);
        if (drawn.tab == FeedTab::everything && !(panel && folded)) {
            // The demo service's stories, not an empty or loading view.
            QCOMPARE(drawn.content, std::optional(FeedView::Content::list));
        }
        if (paused && drawn.content == std::optional(FeedView::Content::list)) {
            // Without the live switch the service's pause shows; with it, never.
            QCOMPARE(drawn.pausedBar, !live);
        }
        if (live) {
            QVERIFY(!drawn.paused);
        }
    }
    // The sequence ends in the quit right after the last picture.
    QCOMPARE(watch.elapsedMs(), times.last());
    if (tabs) {
        QCOMPARE(rig.store.tab(), FeedTab::insiderBuys);
    }

    // The pictures at the screen's ratio of 2, kept in the build tree.
    const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    for (const QString &name : files) {
        const QImage image(QDir(directory).filePath(name));
        QVERIFY2(!image.isNull(), qPrintable(name));
        const QSize expected =
            name == u"overlay.png"_s ? QSize(680, folded ? 192 : 720) : QSize(840, 1160);
        QCOMPARE(image.size(), expected);
        ViewTesting::save(image, u"snapshot-"_s + row + u'-' + QFileInfo(name).baseName());
    }
    if (files.contains(u"overlay.png"_s)) {
        // Clipped to the card's corners (radius 14): the very corner is transparent, the middle
        // of the top edge is not.
        const QImage card(QDir(directory).filePath(u"overlay.png"_s));
        QCOMPARE(card.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(card.pixelColor(card.width() - 1, card.height() - 1).alpha(), 0);
        QVERIFY(card.pixelColor(card.width() / 2, 1).alpha() > 0);
        QVERIFY(card.pixelColor(14 * 2, 14 * 2).alpha() > 0);
    }
}

void TestSnapshot::withoutVariableNothingHappens()
{
    Rig &rig = newRig();
    OverlayController overlay(&rig.views, &rig.clock, &rig.settings);
    const int sleepers = rig.clock.sleepers();
    const qsizetype windows = QApplication::topLevelWidgets().size();
    SnapshotWatch watch(&rig.store, &rig.clock);
    Snapshot::runIfAsked(&rig.views, &overlay, &rig.clock);
    QCOMPARE(rig.clock.sleepers(), sleepers);
    for (int step = 0; step < 50; ++step) {
        rig.clock.advance(1s);
        QTest::qWait(1);
    }
    QCOMPARE(QApplication::topLevelWidgets().size(), windows);
    QVERIFY(watch.drawn.isEmpty());
}

QTEST_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
