// The window log and the snap check in this process, on an offscreen primary screen of
// 1440 × 900 points (tests/shell/panel/overlay-screens.json), which puts windows exactly where they
// are asked to go; the run against a real X server is the application's own (tst_snapshot_app).
// The floating panel is the shell's, built by its controller over a store on the demo service.

#include "Lifelong.h"
#include "diagnostics/SnapDebug.h"
#include "diagnostics/WindowDebug.h"
#include "shell/panel/OverlayController.h"
#include "shell/panel/OverlayPanel.h"

#include "OverlayRig.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Rig = OverlayRig;

// Like the application's, a store lives to the end of the process.
Rig &newRig()
{
    return lifelong<Rig>();
}

QStringList linesOf(const QBuffer &log)
{
    QStringList lines = QString::fromUtf8(log.data()).split(u'\n');
    if (lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// Moves the clock in steps of at most 100 ms, letting the event loop run between them.
void pass(ManualClock &clock, std::chrono::milliseconds span)
{
    while (span > 0ms) {
        const auto step = std::min<std::chrono::milliseconds>(span, 100ms);
        clock.advance(step);
        span -= step;
        QTest::qWait(1);
    }
}

// A window of the feed's kind: a layout with one view in it. Without a frame, so that its
// frame is the rectangle it was given (the offscreen platform draws a frame of its own).
class FeedLikeWindow : public QWidget
{
    Q_OBJECT

public:
    FeedLikeWindow() : QWidget(nullptr, Qt::FramelessWindowHint)
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(u"feed"_s));
    }
};

} // namespace

class TestWindowLogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void rectangles_data();
    void rectangles();
    void windowLine_data();
    void windowLine();
    void windowLogRunsOnceAfterThreeSeconds();
    void snapCheck();
    void snapCheckWithoutPanel_data();
    void snapCheckWithoutPanel();
    void withoutVariablesNothingIsLogged();
};

void TestWindowLogs::init()
{
    qunsetenv("MORVANTIDE_DEBUG_WINDOWS");
    qunsetenv("MORVANTIDE_DEBUG_SNAP");
    QLocale::setDefault(QLocale::c());
}

void TestWindowLogs::cleanup()
{
    init();
}

void TestWindowLogs::rectangles_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("locale");
    QTest::newRow("whole numbers")
        << QRectF(0, 25, 340, 360) << u"(0.0, 25.0, 340.0, 360.0)"_s << u"C"_s;
    QTest::newRow("fractions and negatives")
        << QRectF(-12.5, 0.25, 1440, 875.75) << u"(-12.5, 0.25, 1440.0, 875.75)"_s << u"C"_s;
    // A locale that writes a decimal comma and groups thousands leaves the log as it is.
    QTest::newRow("German locale")
        << QRectF(1075, 25.5, 1440, 900) << u"(1075.0, 25.5, 1440.0, 900.0)"_s << u"de_DE"_s;
}

void TestWindowLogs::rectangles()
{
    QFETCH(QRectF, rect);
    QFETCH(QString, text);
    QFETCH(QString, locale);
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(WindowDebug::rectText(rect), text);
}

void TestWindowLogs::windowLine_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("line");
    QTest::newRow("floating panel")
        << u"panel"_s
        << u"OverlayPanel visible=true frame=(1080.0, 20.0, 340.0, 360.0) level=3 title=Morvantide floating feed "
           "content=FeedView"_s;
    QTest::newRow("window hidden again")
        << u"hidden"_s
        << u"FeedLikeWindow visible=false frame=(100.0, 50.0, 420.0, 600.0) level=0 "
           "title=Morvantide content=QLabel"_s;
    QTest::newRow("pop-up menu without content")
        << u"popup"_s
        << u"QMenu visible=true frame=(200.0, 300.0, 150.0, 80.0) level=101 title=Actions "
           "content=QWidget"_s;
}

void TestWindowLogs::windowLine()
{
    QFETCH(QString, kind);
    QFETCH(QString, line);

    Rig &rig = newRig();
    OverlayController overlay(&rig.views, &rig.clock, &rig.settings);
    std::unique_ptr<QWidget> window;
    if (kind == u"panel"_s) {
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(overlay.panel()));
    } else if (kind == u"hidden"_s) {
        window = std::make_unique<FeedLikeWindow>();
        window->setWindowTitle(u"Morvantide"_s);
        window->setGeometry(100, 50, 420, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->hide();
    } else {
        auto menu = std::make_unique<QMenu>(u"Actions"_s);
        menu->setWindowTitle(u"Actions"_s);
        menu->setFixedSize(150, 80);
        menu->popup(QPoint(200, 300));
        QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
        window = std::move(menu);
    }
    QWidget *subject = window ? window.get() : overlay.panel();
    QCOMPARE(WindowDebug::line(subject), line);
    // One line per window, all in the same shape.
    const QRegularExpression shape(
        uR"(^\w+ visible=(true|false) frame=\((-?\d+\.\d+, ){3}-?\d+\.\d+\) level=-?\d+ title=.* content=\w+$)"_s);
    for (const QWidget *each : WindowDebug::windows()) {
        QVERIFY2(shape.match(WindowDebug::line(each)).hasMatch(),
                 qPrintable(WindowDebug::line(each)));
    }
    QVERIFY(WindowDebug::windows().contains(subject));
}

void TestWindowLogs::windowLogRunsOnceAfterThreeSeconds()
{
    Rig &rig = newRig();
    OverlayController overlay(&rig.views, &rig.clock, &rig.settings);
    overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(overlay.panel()));
    FeedLikeWindow other;
    other.setWindowTitle(u"Morvantide"_s);
    other.setGeometry(100, 50, 420, 600);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));

    qputenv("MORVANTIDE_DEBUG_WINDOWS", "1");
    QBuffer log;
    log.open(QIODevice::WriteOnly);
    WindowDebug::runIfAsked(&rig.clock, &log);
    pass(rig.clock, 2900ms);
    QVERIFY(log.data().isEmpty());
    pass(rig.clock, 100ms);

    QStringList expected;
    for (const QWidget *window : WindowDebug::windows()) {
        expected.append(WindowDebug::line(window));
    }
    QCOMPARE(linesOf(log), expected);
    // The panel was created before the other window.
    const QStringList lines = linesOf(log);
    const qsizetype panel = lines.indexOf(
        u"OverlayPanel visible=true frame=(1080.0, 20.0, 340.0, 360.0) level=3 title=Morvantide floating feed "
        "content=FeedView"_s);
    const qsizetype second =
        lines.indexOf(u"FeedLikeWindow visible=true frame=(100.0, 50.0, 420.0, 600.0) level=0 "
                      "title=Morvantide content=QLabel"_s);
    QVERIFY(panel >= 0);
    QVERIFY(second > panel);

    pass(rig.clock, 10s);
    QCOMPARE(linesOf(log).size(), expected.size());
}

void TestWindowLogs::snapCheck()
{
    Rig &rig = newRig();
    OverlayController overlay(&rig.views, &rig.clock, &rig.settings);
    overlay.show();
    OverlayPanel *panel = overlay.panel();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QCOMPARE(panel->geometry(), QRect(1080, 20, 340, 360));

    qputenv("MORVANTIDE_DEBUG_SNAP", "1");
    QBuffer log;
    log.open(QIODevice::WriteOnly);
    SnapDebug::runIfAsked(&rig.clock, &log);
    pass(rig.clock, 1900ms);
    QVERIFY(log.data().isEmpty());
    pass(rig.clock, 100ms);
    // Its top-right corner 25 in from the top-right corner of the usable area.
    QCOMPARE(linesOf(log), QStringList{u"dropped (1075.0, 25.0, 340.0, 360.0) visible "
                                       "(0.0, 0.0, 1440.0, 900.0)"_s});
    // The panel's own settle wait ends and it glides (on Qt's animation timer) to 10 from
    // the edges it was dropped near.
    pass(rig.clock, 200ms);
    QTRY_VERIFY(panel->isGliding());
    QTRY_VERIFY(!panel->isGliding());
    pass(rig.clock, 700ms);
    QCOMPARE(linesOf(log).size(), 1);
    pass(rig.clock, 100ms);
    QCOMPARE(linesOf(log), (QStringList{u"dropped (1075.0, 25.0, 340.0, 360.0) visible "
                                        "(0.0, 0.0, 1440.0, 900.0)"_s,
                                        u"settled (1090.0, 10.0, 340.0, 360.0)"_s}));
    overlay.hide();
}

void TestWindowLogs::snapCheckWithoutPanel_data()
{
    QTest::addColumn<QString>("panel");
    QTest::newRow("never created") << u"none"_s;
    QTest::newRow("hidden") << u"hidden"_s;
    QTest::newRow("off every screen") << u"off screen"_s;
}

void TestWindowLogs::snapCheckWithoutPanel()
{
    QFETCH(QString, panel);
    Rig &rig = newRig();
    OverlayController overlay(&rig.views, &rig.clock, &rig.settings);
    // A panel whose own settle wait never ends, so that it stays where it is put.
    ManualClock stopped;
    std::unique_ptr<OverlayPanel> offScreen;
    if (panel == u"hidden"_s) {
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(overlay.panel()));
        overlay.hide();
    } else if (panel == u"off screen"_s) {
        offScreen = std::make_unique<OverlayPanel>(&stopped);
        offScreen->setGeometry(-3000, -3000, 340, 360);
        offScreen->show();
        QTRY_VERIFY(offScreen->isVisible());
    }
    qputenv("MORVANTIDE_DEBUG_SNAP", "1");
    QBuffer log;
    log.open(QIODevice::WriteOnly);
    SnapDebug::runIfAsked(&rig.clock, &log);
    pass(rig.clock, 5s);
    QVERIFY(log.data().isEmpty());
    if (offScreen) {
        QCOMPARE(offScreen->geometry(), QRect(-3000, -3000, 340, 360));
    }
}

void TestWindowLogs::withoutVariablesNothingIsLogged()
{
    Rig &rig = newRig();
    OverlayController overlay(&rig.views, &rig.clock, &rig.settings);
    overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(overlay.panel()));
    const QRect frame = overlay.panel()->geometry();
    QBuffer log;
    log.open(QIODevice::WriteOnly);
    const int sleepers = rig.clock.sleepers();
    WindowDebug::runIfAsked(&rig.clock, &log);
    SnapDebug::runIfAsked(&rig.clock, &log);
    QCOMPARE(rig.clock.sleepers(), sleepers);
    pass(rig.clock, 5s);
    QVERIFY(log.data().isEmpty());
    QCOMPARE(overlay.panel()->geometry(), frame);
    overlay.hide();
}

QTEST_MAIN(TestWindowLogs)
#include "tst_window_logs.moc"
