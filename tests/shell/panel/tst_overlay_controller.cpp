#include "Lifelong.h"
#include "shell/panel/OverlayController.h"
#include "shell/panel/OverlayPanel.h"
#include "shell/panel/WindowDragArea.h"

#include "auth/OAuthFlow.h"
#include "feed/Prefs.h"
#include "views/OverlayHeader.h"
#include "views/look/Theme.h"

#include "OverlayRig.h"
#include "ViewTesting.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

//! The floating feed's controller over a real feed store and feed view, on an offscreen primary
//! screen of 1440 × 900 points at a device-pixel ratio of 2 (no window manager: the window
//! manager's part is tested under X). The folds glide for 0.18 s on Qt's own animation timer,
//! which the manual clock does not drive: those checks wait for the end of the glide.
class TestOverlayController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void firstShow();
    void publishesOnlyChanges();
    void fold_data();
    void fold();
    void foldBeforeShow();
    void restart_data();
    void restart();
    void savedFrameOffEveryScreen();
    void settleAndSnap();
    void foldAndSnapTogether_data();
    void foldAndSnapTogether();
    void renders_data();
    void renders();
};

namespace {

struct Rig : OverlayRig
{
    std::unique_ptr<OverlayController> controller()
    {
        return std::make_unique<OverlayController>(&views, &clock, &settings);
    }
};

// Like the application's, a store lives to the end of the process.
Rig &newRig()
{
    return lifelong<Rig>();
}

// Waits until a glide (0.18 s) has ended, and tells whether it ended at frame.
bool glideEnds(OverlayPanel *panel, const QRect &frame)
{
    if (!QTest::qWaitFor([&] { return !panel->isGliding(); }, 2000)) {
        return false;
    }
    if (panel->geometry() != frame) {
        qWarning() << "the glide ended at" << panel->geometry() << "instead of" << frame;
        return false;
    }
    return true;
}

} // namespace

void TestOverlayController::initTestCase()
{
    // Before the first view is built: the views take their faces when they are made.
    ViewTesting::useAppFonts();
}

void TestOverlayController::init()
{
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1440, 900));
}

void TestOverlayController::firstShow()
{
    Rig &rig = newRig();
    auto controller = rig.controller();
    QVERIFY(!controller->panel());
    controller->show();
    OverlayPanel *panel = controller->panel();
    QVERIFY(panel);
    // 20 in from the right edge, 20 below the top; 340 × 360, unfolded.
    QCOMPARE(panel->geometry(), QRect(1080, 20, 340, 360));
    QCOMPARE(controller->isFolded(), false);
    QCOMPARE(controller->expandedHeight(), 360.0);
    QCOMPARE(panel->minimumSize(), QSize(260, 160));
    QCOMPARE(panel->maximumSize(), QSize(900, 2000));
    QVERIFY(panel->isVisible());
    // Frameless, above other windows, a tool window that stays out of the task bar.
    QVERIFY(panel->windowFlags().testFlags(Qt::Tool | Qt::FramelessWindowHint |
                                           Qt::WindowStaysOnTopHint));
    QVERIFY(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(panel->testAttribute(Qt::WA_TranslucentBackground));
    // The feed view in overlay mode over the card, its header dragging the panel.
    FeedView *view = controller->feedView();
    QVERIFY(view);
    QCOMPARE(view->mode(), Mode::overlay);
    QCOMPARE(view->geometry(), QRect(0, 0, 340, 360));
    QVERIFY(qobject_cast<WindowDragArea *>(view->overlayHeader()->dragArea()));
    // The frame is saved as soon as the panel exists.
    QCOMPARE(rig.settings.value(OverlayController::frameKey()).toRect(), QRect(1080, 20, 340, 360));
}

void TestOverlayController::publishesOnlyChanges()
{
    Rig &rig = newRig();
    auto controller = rig.controller();
    QSignalSpy visible(controller.get(), &PanelSwitch::visibleChanged);
    QSignalSpy panels(controller.get(), &OverlayController::panelChanged);
    QSignalSpy folded(controller.get(), &PanelSwitch::foldedChanged);

    controller->hide(); // already hidden
    QCOMPARE(visible.size(), 0);
    QCOMPARE(Prefs::overlayVisible(rig.settings), false);

    controller->show();
    OverlayPanel *first = controller->panel();
    controller->show(); // the same panel comes forward
    QCOMPARE(controller->panel(), first);
    QCOMPARE(panels.size(), 1);
    QCOMPARE(visible.size(), 1);
    QCOMPARE(Prefs::overlayVisible(rig.settings), true);
    const QWidgetList windows = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(windows.begin(), windows.end(),
                           [](QWidget *w) { return qobject_cast<OverlayPanel *>(w) != nullptr; }),
             1);

    controller->hide();
    QCOMPARE(visible.size(), 2);
    QCOMPARE(controller->isVisible(), false);
    QVERIFY(!first->isVisible());
    QCOMPARE(controller->panel(), first); // kept for the next show
    QCOMPARE(Prefs::overlayVisible(rig.settings), false);

    controller->toggleFold();
    QCOMPARE(folded.size(), 1);
}

void TestOverlayController::fold_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("unfolded");

    QTest::newRow("400 -> 96 -> 400") << 400 << 400;
    QTest::newRow("200 -> 96 -> 260") << 200 << 260;
}

void TestOverlayController::fold()
{
    QFETCH(int, height);
    QFETCH(int, unfolded);

    Rig &rig = newRig();
    auto controller = rig.controller();
    controller->show();
    OverlayPanel *panel = controller->panel();
    panel->setGeometry(300, 200, 380, height); // as the user resized it

    controller->toggleFold();
    QVERIFY(controller->isFolded());
    QVERIFY(glideEnds(panel, QRect(300, 200, 380, 96))); // the top edge stays
    QCOMPARE(controller->feedView()->geometry().height(), 96);
    // A folded panel cannot change its height; its width stays free.
    QCOMPARE(panel->minimumSize(), QSize(260, 96));
    QCOMPARE(panel->maximumSize(), QSize(900, 96));
    panel->resize(380, 300);
    QCOMPARE(panel->height(), 96);
    QCOMPARE(Prefs::overlayFolded(rig.settings), true);
    QCOMPARE(Prefs::overlayExpandedHeight(rig.settings), qreal(height));

    controller->toggleFold();
    QVERIFY(!controller->isFolded());
    QVERIFY(glideEnds(panel, QRect(300, 200, 380, unfolded)));
    QCOMPARE(panel->minimumSize(), QSize(260, 160));
    QCOMPARE(panel->maximumSize(), QSize(900, 2000));
    QCOMPARE(Prefs::overlayFolded(rig.settings), false);
    QCOMPARE(Prefs::overlayExpandedHeight(rig.settings), qreal(height));
}

void TestOverlayController::foldBeforeShow()
{
    Rig &rig = newRig();
    auto controller = rig.controller();
    QSignalSpy folded(controller.get(), &PanelSwitch::foldedChanged);
    controller->toggleFold();
    QCOMPARE(controller->isFolded(), false);
    QCOMPARE(folded.size(), 0);
    QVERIFY(!rig.settings.contains(u"overlayFolded"_s));
}

void TestOverlayController::restart_data()
{
    QTest::addColumn<bool>("shownAtQuit");
    QTest::addColumn<bool>("foldedAtQuit");

    QTest::newRow("hidden") << false << false;
    QTest::newRow("shown") << true << false;
    QTest::newRow("shown folded") << true << true;
}

void TestOverlayController::restart()
{
    QFETCH(bool, shownAtQuit);
    QFETCH(bool, foldedAtQuit);

    Rig &rig = newRig();
    const QRect moved(120, 300, 420, 500);
    {
        auto before = rig.controller();
        before->show();
        before->panel()->setGeometry(moved);
        if (foldedAtQuit) {
            before->toggleFold();
            QVERIFY(glideEnds(before->panel(), QRect(120, 300, 420, 96)));
        }
        if (!shownAtQuit) {
            before->hide();
        }
    }

    // What launch finds: the delegate shows the panel again when it was shown.
    auto after = rig.controller();
    QCOMPARE(Prefs::overlayVisible(rig.settings), shownAtQuit);
    QCOMPARE(after->isVisible(), false);
    QVERIFY(!after->panel());
    QCOMPARE(after->isFolded(), foldedAtQuit);
    if (!shownAtQuit) {
        return;
    }
    after->show();
    const QRect expected = foldedAtQuit ? QRect(120, 300, 420, 96) : moved;
    QCOMPARE(after->panel()->geometry(), expected);
    if (foldedAtQuit) {
        // Unfolds to the height it had before it was folded.
        after->toggleFold();
        QVERIFY(glideEnds(after->panel(), moved));
    }
}

void TestOverlayController::savedFrameOffEveryScreen()
{
    Rig &rig = newRig();
    // Saved on a second monitor that has been unplugged since.
    rig.settings.setValue(OverlayController::frameKey(), QRect(2000, 150, 400, 500));
    auto controller = rig.controller();
    controller->show();
    QCOMPARE(controller->panel()->geometry(), QRect(1020, 20, 400, 500));
}

void TestOverlayController::settleAndSnap()
{
    Rig &rig = newRig();
    bool buttonDown = true;
    OverlayPanel panel(&rig.clock, [&] { return buttonDown; });
    panel.setGeometry(500, 300, 340, 360);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy snapped(&panel, &OverlayPanel::snapped);

    // Dropped 25 from the left edge, the button still held however long.
    panel.move(25, 300);
    QVERIFY(panel.isSettling());
    for (int tick = 0; tick < 10; ++tick) {
        rig.clock.advance(120ms);
        QCoreApplication::processEvents();
    }
    QCOMPARE(panel.pos(), QPoint(25, 300));
    QVERIFY(!panel.isSnapping());

    // Released: the next tick of 0.12 s starts the glide to 10 from the edge.
    buttonDown = false;
    rig.clock.advance(119ms);
    QCoreApplication::processEvents();
    QVERIFY(!panel.isSnapping());
    rig.clock.advance(1ms);
    QTRY_VERIFY(panel.isSnapping());
    QVERIFY(snapped.wait(2000));
    QCOMPARE(panel.pos(), QPoint(10, 300));
    // The glide's own moves start no new wait.
    QVERIFY(!panel.isSettling());
    QVERIFY(!panel.isSnapping());

    // A drop with nothing to correct does not glide.
    panel.move(500, 300);
    QVERIFY(panel.isSettling());
    rig.clock.advance(120ms);
    QTRY_VERIFY(!panel.isSettling());
    QVERIFY(!panel.isSnapping());
    QCOMPARE(panel.pos(), QPoint(500, 300));
}

void TestOverlayController::foldAndSnapTogether_data()
{
    QTest::addColumn<bool>("foldFirst");
    QTest::newRow("fold during the glide after a drop") << false;
    QTest::newRow("snap after a drop during the fold") << true;
}

// A glide that another one stops ends all the same: the fold keeps its height, and the next
// drop still glides to the edge.
void TestOverlayController::foldAndSnapTogether()
{
    QFETCH(bool, foldFirst);
    Rig &rig = newRig();
    auto controller = rig.controller();
    controller->show();
    OverlayPanel *panel = controller->panel();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QVERIFY(glideEnds(panel, panel->geometry()));
    QSignalSpy snapped(panel, &OverlayPanel::snapped);

    // Dropped (the button is up): the glide to 10 from the edge starts at the next tick of the
    // settle wait, 0.12 s on.
    const auto drop = [&](QPoint at) {
        panel->move(at);
        QVERIFY(panel->isSettling());
    };
    const auto settled = [&] {
        rig.clock.advance(120ms);
        QTRY_VERIFY(panel->isSnapping());
    };
    if (foldFirst) {
        drop(QPoint(25, 300));
        controller->toggleFold();
        QVERIFY(panel->isGliding());
        settled();
        QVERIFY(snapped.wait(2000));
    } else {
        drop(QPoint(25, 300));
        settled();
        controller->toggleFold();
        QVERIFY(!panel->isSnapping());
        QVERIFY(glideEnds(panel, QRect(panel->pos(), QSize(340, 96))));
        QCOMPARE(snapped.count(), 0);
    }
    QVERIFY(controller->isFolded());
    QCOMPARE(panel->height(), 96);

    snapped.clear();
    drop(QPoint(30, 500));
    settled();
    QVERIFY(snapped.wait(2000));
    QCOMPARE(panel->geometry(), QRect(10, 500, 340, 96));
}

void TestOverlayController::renders_data()
{
    QTest::addColumn<bool>("folded");
    QTest::newRow("unfolded") << false;
    QTest::newRow("folded") << true;
}

void TestOverlayController::renders()
{
    QFETCH(bool, folded);
    Rig &rig = newRig();
    auto controller = rig.controller();
    controller->show();
    OverlayPanel *panel = controller->panel();
    if (folded) {
        controller->toggleFold();
        QVERIFY(glideEnds(panel, QRect(1080, 20, 340, 96)));
    }
    const qreal ratio = panel->devicePixelRatioF();
    QCOMPARE(ratio, 2.0);
    QImage image(panel->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    panel->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    ViewTesting::save(image, folded ? u"overlay_panel_folded"_s : u"overlay_panel"_s);

    // The corners are cut round (radius 14): the corner pixel is empty, a point inside the
    // curve shows the card; the outline is white at 10 % over the card's edge.
    QCOMPARE(ViewTesting::pixel(image, QPointF(0.5, 0.5)).alpha(), 0);
    QCOMPARE(ViewTesting::pixel(image, QPointF(339.5, panel->height() - 0.5)).alpha(), 0);
    QVERIFY(ViewTesting::pixel(image, QPointF(14, 14)).alpha() > 200);
    const QColor edge = ViewTesting::pixel(image, QPointF(170, 0.25));
    const QColor card = ViewTesting::pixel(image, QPointF(170, 40));
    QVERIFY2(edge.lightness() > card.lightness(),
             qPrintable(u"edge %1, card %2"_s.arg(edge.name(QColor::HexArgb),
                                                  card.name(QColor::HexArgb))));
}

QTEST_MAIN(TestOverlayController)
#include "tst_overlay_controller.moc"
