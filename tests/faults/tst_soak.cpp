// The soak: 10,000 poll cycles on the manual clock (about 42 hours of polling) under the real
// store, session and a feed view in menu mode, against the demo service, with the real keyring
// and notification server on a private bus: stories arrive, every cycle about a company never
// seen before (so logos and quotes of new companies keep loading), the tab changes, the user
// signs in and out. After a warm-up, the heap in use (mapped blocks included) and the number of
// objects (the view's widgets and timers, the replies in flight, all widgets) must stay bounded.
//
// MORVANTIDE_SOAK_CYCLES sets another number of cycles (the default is 10,000),
// MORVANTIDE_SOAK_STORY_EVERY how many cycles apart a story about the usual companies arrives
// (3; 0: none), MORVANTIDE_SOAK_NEW_COMPANIES=0 leaves out the new companies.

#include "FaultRig.h"

#include "views/story/Row.h"

#include <QApplication>
#include <QFile>
#include <QNetworkReply>
#include <QtMath>

#include <malloc.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

struct Census
{
    size_t heapBytes = 0; // allocated by malloc and in use, mapped blocks included
    qsizetype viewObjects = 0;
    qsizetype viewTimers = 0;
    qsizetype replies = 0;
    qsizetype widgets = 0;
};

//! The proportional set size of this process (its share of every page it maps), from the kernel.
qint64 pssKiB()
{
    QFile rollup(u"/proc/self/smaps_rollup"_s);
    if (!rollup.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        if (line.startsWith("Pss:")) {
            return line.mid(4).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

Census census(FaultRig &rig)
{
    // Objects deleted later are gone before counting, as between two turns of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Census taken;
    const struct mallinfo2 heap = mallinfo2();
    taken.heapBytes = heap.uordblks + heap.hblkhd;
    taken.viewObjects = rig.view->findChildren<QObject *>().size();
    taken.viewTimers = rig.view->findChildren<QTimer *>().size();
    taken.replies = rig.network.findChildren<QNetworkReply *>().size();
    taken.widgets = QApplication::allWidgets().size();
    return taken;
}

QDebug operator<<(QDebug debug, const Census &taken)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "heap in use " << taken.heapBytes / 1024 << " KiB, view objects "
                    << taken.viewObjects << " (timers " << taken.viewTimers << "), replies "
                    << taken.replies << ", widgets " << taken.widgets;
    return debug;
}

// Measured on the full run: a few hundred KiB of the allocator's fragments. A logo kept per
// company would add about 16 KiB a cycle; a quote per ticker, a few hundred bytes.
constexpr qint64 HeapGrowthBound = 4 * 1024 * 1024;

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pollCycles();
};

void TestSoak::pollCycles()
{
    const int cycles = qEnvironmentVariableIsSet("MORVANTIDE_SOAK_CYCLES")
                           ? qEnvironmentVariableIntValue("MORVANTIDE_SOAK_CYCLES")
                           : 10000;
    const int warmUp = std::min(1000, cycles / 10);
    // MORVANTIDE_SOAK_STORY_EVERY=0: no new stories (to tell the stories' share of the heap).
    const int storyEvery = qEnvironmentVariableIsSet("MORVANTIDE_SOAK_STORY_EVERY")
                               ? qEnvironmentVariableIntValue("MORVANTIDE_SOAK_STORY_EVERY")
                               : 3;
    const bool newCompanies = qEnvironmentVariable("MORVANTIDE_SOAK_NEW_COMPANIES", u"1"_s) != u"0";
    const FeedTab tabs[] = {FeedTab::everything, FeedTab::following, FeedTab::prs,
                            FeedTab::everything};

    StoreLaunch launch;
    launch.keyringKey = u"soak"_s;
    // Lives to the end of the process, as the application's store does.
    auto *rig = new FaultRig(launch);
    // Stories arrive as the loop adds them, not also every 8 seconds of the clock: the service's
    // own store of stories would otherwise grow by two a cycle, in this process's heap.
    rig->demo.service().setStoryInterval(std::chrono::hours(24 * 365));
    // Nor does its store of the stories and companies it has served: this process's heap is to
    // measure the client.
    rig->demo.service().setKeptStories(500);
    // As the application sizes the logos it keeps.
    rig->store.setLogoSide(qCeil(Row::LogoSize * qApp->devicePixelRatio()));
    QVERIFY(rig->loaded());
    QVERIFY(rig->started());

    Census atWarmUp;
    Census peak;
    int signIns = 0;
    int tabChanges = 0;
    int passes = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        // The service's log of requests would grow with the run: not the client's memory.
        rig->demo.service().clearRequests();
        if (storyEvery > 0 && cycle % storyEvery == 0) {
            rig->demo.service().addStories(1);
        }
        if (newCompanies) {
            const QString ticker = u"N%1"_s.arg(cycle);
            const DemoCompany company{100000 + cycle, QJsonValue(ticker),
                                      QJsonValue(u"Newcomer %1 Inc."_s.arg(cycle)),
                                      QJsonValue(u"https://newcomer%1.example"_s.arg(cycle))};
            rig->demo.service().addStoryAbout(u"Newcomer %1 lists its shares"_s.arg(cycle),
                                              {company});
        }
        if (cycle % 50 == 0) {
            rig->store.setTab(tabs[(cycle / 50) % std::size(tabs)]);
            ++tabChanges;
        }
        if (cycle % 250 == 0) {
            if (rig->session.isSignedIn()) {
                rig->session.signOut();
            } else {
                rig->signInWithPassword();
                ++signIns;
            }
            rig->store.signedInChanged();
        }
        if (cycle % 7 == 0) {
            rig->store.markSeen();
        }
        QVERIFY2(rig->quickPass(), qPrintable(u"cycle %1"_s.arg(cycle)));
        ++passes;
        // The rows on screen ask for their logos as they are drawn.
        if (cycle % 25 == 0) {
            rig->view->grab();
        }

        // 240 cycles of 15 seconds: what an hour of polling leaves (bench/run.sh reports it).
        if (cycle == 240) {
            const Census hour = census(*rig);
            qInfo().nospace() << "after one hour (240 cycles): PSS " << pssKiB() << " KiB, heap "
                              << hour.heapBytes / 1024 << " KiB";
        }
        if (cycle == warmUp) {
            atWarmUp = census(*rig);
            peak = atWarmUp;
            qInfo() << "after" << cycle << "cycles:" << atWarmUp;
        } else if (cycle > warmUp && cycle % 500 == 0) {
            const Census now = census(*rig);
            peak.heapBytes = std::max(peak.heapBytes, now.heapBytes);
            peak.viewObjects = std::max(peak.viewObjects, now.viewObjects);
            peak.replies = std::max(peak.replies, now.replies);
            peak.widgets = std::max(peak.widgets, now.widgets);
        }
    }
    const Census atEnd = census(*rig);
    qInfo() << "after" << cycles << "cycles:" << atEnd;
    qInfo() << "peak after the warm-up:" << peak;
    qInfo() << "passes" << passes << "sign-ins" << signIns << "tab changes" << tabChanges
            << "stories" << rig->demo.service().stories().size() << "logos"
            << rig->store.logosKept() << "quotes" << rig->store.quotes().size();
    qInfo() << "heap growth after the warm-up:"
            << (qint64(atEnd.heapBytes) - qint64(atWarmUp.heapBytes)) / 1024 << "KiB";

    QVERIFY(!rig->store.items().isEmpty());
    QVERIFY(rig->store.logosKept() > 0);
    QVERIFY(!rig->store.quotes().isEmpty());
    // A list of 40 rows: the view's objects track the rows on screen, not the cycles run.
    QVERIFY2(peak.viewObjects <= atWarmUp.viewObjects * 3 / 2 + 50,
             qPrintable(u"%1 -> %2"_s.arg(atWarmUp.viewObjects).arg(peak.viewObjects)));
    QCOMPARE(atEnd.viewTimers <= atWarmUp.viewTimers + 2, true);
    // No reply outlives its pass: besides the pass's own, only the logos of the rows last drawn
    // (a new company's each cycle) may still be on their way.
    QVERIFY2(peak.replies <= 12, qPrintable(QString::number(peak.replies)));
    QVERIFY2(peak.widgets <= atWarmUp.widgets * 3 / 2 + 50,
             qPrintable(u"%1 -> %2"_s.arg(atWarmUp.widgets).arg(peak.widgets)));
    // What the client keeps is bounded (the list, its arrivals, quotes, logos); the heap may
    // move with the allocator's fragments, not with the cycles run.
    const qint64 heapGrowth = qint64(peak.heapBytes) - qint64(atWarmUp.heapBytes);
    QVERIFY2(heapGrowth < HeapGrowthBound,
             qPrintable(u"heap grew by %1 KiB after the warm-up"_s.arg(heapGrowth / 1024)));
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
