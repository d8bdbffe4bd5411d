// Micro-benchmarks of the work the client repeats while it runs: decoding a page of the feed,
// merging it into the store, the quote symbols, the rows' times, laying out and painting rows,
// and drawing the tray icon. Run with --poll-cycles=N instead to run N poll cycles (decode,
// merge, publish, redraw of a shown list) under callgrind; see bench/run.sh.

#include "StoreRig.h"

#include "feed/FeedStore.h"
#include "service/Decoding.h"
#include "shell/tray/StatusIcon.h"
#include "views/Mode.h"
#include "views/look/Fonts.h"
#include "views/look/Stamp.h"
#include "views/story/CompactRow.h"
#include "views/story/Row.h"
#include "views/story/StoryList.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <memory>

struct FeedStoreBench
{
    static void merge(FeedStore &store, const QList<FeedItem> &page) { store.merge(page); }
};

namespace {

// The store over the in-process demo service, and a page of its 40 newest stories.
struct Fixture
{
    StoreRig rig{QDBusConnection(QStringLiteral("morvantide-no-bus"))};
    QByteArray body;
    QList<FeedItem> page;

    Fixture()
    {
        QJsonArray stories;
        const auto &all = rig.demo.service().stories();
        for (auto it = all.crbegin(); it != all.crend() && stories.size() < FeedStore::PageSize;
             ++it) {
            stories.append(it->json);
        }
        body = QJsonDocument(stories).toJson(QJsonDocument::Compact);
        page = Decoding::feedItems(body);
    }

    // The page with two stories on top newer than any before (the cycle's number makes them).
    QList<FeedItem> pageWithNew(qint64 cycle) const
    {
        QList<FeedItem> fresh = page;
        const qint64 top = page.constFirst().id + 2 * cycle;
        fresh[0].id = top + 2;
        fresh[1].id = top + 1;
        return fresh;
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void decodePage(benchmark::State &state)
{
    const QByteArray &body = fixture().body;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Decoding::feedItems(body));
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(decodePage)->Unit(benchmark::kMicrosecond);

void mergeSamePage(benchmark::State &state)
{
    Fixture &f = fixture();
    FeedStoreBench::merge(f.rig.store, f.page);
    for (auto _ : state) {
        FeedStoreBench::merge(f.rig.store, f.page);
    }
}
BENCHMARK(mergeSamePage)->Unit(benchmark::kMicrosecond);

void mergeTwoNewStories(benchmark::State &state)
{
    Fixture &f = fixture();
    qint64 cycle = 0;
    for (auto _ : state) {
        FeedStoreBench::merge(f.rig.store, f.pageWithNew(++cycle));
    }
}
BENCHMARK(mergeTwoNewStories)->Unit(benchmark::kMicrosecond);

void quoteSymbols(benchmark::State &state)
{
    const QList<FeedItem> &page = fixture().page;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FeedStore::quoteSymbols(page));
    }
}
BENCHMARK(quoteSymbols)->Unit(benchmark::kMicrosecond);

void stampAgo(benchmark::State &state)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Under a minute, minutes, hours and days: each branch once a round.
    const QList<QDateTime> dates = {now.addSecs(-20), now.addSecs(-600), now.addSecs(-7200),
                                    now.addDays(-3)};
    for (auto _ : state) {
        for (const QDateTime &date : dates) {
            benchmark::DoNotOptimize(Stamp::ago(date, now));
        }
    }
    state.SetItemsProcessed(state.iterations() * dates.size());
}
BENCHMARK(stampAgo);

template <typename RowType> void rowLayout(benchmark::State &state)
{
    Fixture &f = fixture();
    const QDateTime now = f.rig.clock.now();
    for (auto _ : state) {
        RowType row(f.page.constFirst(), &f.rig.store, now, nullptr);
        row.resize(420, row.heightForWidth(420));
        benchmark::DoNotOptimize(row.sizeHint());
    }
}
BENCHMARK(rowLayout<Row>)->Name("rowLayout/popup")->Unit(benchmark::kMicrosecond);
BENCHMARK(rowLayout<CompactRow>)->Name("rowLayout/floating")->Unit(benchmark::kMicrosecond);

template <typename RowType> void rowPaint(benchmark::State &state)
{
    Fixture &f = fixture();
    RowType row(f.page.constFirst(), &f.rig.store, f.rig.clock.now(), nullptr);
    row.resize(420, row.heightForWidth(420));
    QImage image(row.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        row.render(&image);
    }
}
BENCHMARK(rowPaint<Row>)->Name("rowPaint/popup")->Unit(benchmark::kMicrosecond);
BENCHMARK(rowPaint<CompactRow>)->Name("rowPaint/floating")->Unit(benchmark::kMicrosecond);

void trayIconRender(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(StatusIcon::render(QStringLiteral("7"), int(state.range(0))));
    }
}
BENCHMARK(trayIconRender)->Arg(22)->Arg(48)->Unit(benchmark::kMicrosecond);

void trayIconAllSizes(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(StatusIcon::icon(QStringLiteral("99+")));
    }
}
BENCHMARK(trayIconAllSizes)->Unit(benchmark::kMicrosecond);

// One poll cycle after the answer has arrived: decode the page, merge it (which publishes the
// store's changes), and let the shown list rebuild and repaint what changed.
void pollCycle(Fixture &f, const QByteArray &body)
{
    FeedStoreBench::merge(f.rig.store, Decoding::feedItems(body));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// Lets the logos the first cycle asked for arrive (from the in-process demo service, whose work
// must not count), as they have long before the next poll in the application.
void settleLogos(Fixture &f)
{
    QSet<qint64> companies;
    for (const FeedItem &item : f.page) {
        if (!item.companies.isEmpty()) {
            companies.insert(item.companies.constFirst().id);
        }
    }
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && f.rig.store.logosKept() < companies.size()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Runs cycles poll cycles with the popup's list shown, each with newPerCycle new stories on top
// (0: the same page each time, as most polls answer); prints the heap in use after the first
// tenth and at the end.
int runPollCycles(int cycles, int newPerCycle)
{
    Fixture &f = fixture();
    StoryList list(&f.rig.store, Mode::menu, &f.rig.clock, nullptr);
    list.resize(420, 600);
    list.show();
    QCoreApplication::processEvents();
    size_t early = 0;
    const QJsonArray stories = QJsonDocument::fromJson(f.body).array();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        // The page as the service would send it: the same stories, new ids on top.
        QJsonArray array = stories;
        const qint64 top = f.page.constFirst().id + qint64(newPerCycle) * cycle;
        for (int i = 0; i < newPerCycle; ++i) {
            QJsonObject story = array.at(i).toObject();
            story.insert(QStringLiteral("id"), top - i);
            array.replace(i, story);
        }
        const QByteArray body = QJsonDocument(array).toJson(QJsonDocument::Compact);
        // A poll every 15 seconds; the list's own 30-second tick (new times, fresh marks ending)
        // is painted before the cycle, not counted in it.
        f.rig.clock.advance(FeedStore::PollInterval);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Under callgrind (--collect-atstart=no) only the cycles count: the first one (the list's
        // rows are built, fonts and logos loaded) in a dump of its own, the later ones in a
        // second dump at the end.
        CALLGRIND_TOGGLE_COLLECT;
        pollCycle(f, body);
        CALLGRIND_TOGGLE_COLLECT;
        if (cycle == 1) {
            CALLGRIND_DUMP_STATS_AT("first poll cycle");
            settleLogos(f);
        }
        if (cycle == std::max(1, cycles / 10)) {
            early = heapInUse();
        }
    }
    CALLGRIND_DUMP_STATS_AT("later poll cycles");
    std::printf("poll-cycles %d heap-after-first-tenth %zu heap-at-end %zu\n", cycles, early,
                heapInUse());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    Fonts::registerFonts();
    int cycles = 0;
    int newPerCycle = 2;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--poll-cycles=", 14) == 0) {
            cycles = std::atoi(argv[i] + 14);
        } else if (std::strncmp(argv[i], "--new-per-cycle=", 16) == 0) {
            newPerCycle = std::atoi(argv[i] + 16);
        }
    }
    if (cycles > 0) {
        return runPollCycles(cycles, newPerCycle);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
