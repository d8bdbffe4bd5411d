// Where a tray's click puts the popup, from the place the tray reports: pure functions of
// points and rectangles. Hosts send the click's place on the screen (swaybar, Xfce's panel), or
// a place inside the icon (waybar), or nothing; only a place a bar can be at counts.

#include "shell/tray/StatusController.h"

#include <QTest>

#include <optional>

namespace {

const QRect screen(0, 0, 1440, 900);
const QRect topBar(0, 28, 1440, 872);
const QRect bottomBar(0, 0, 1440, 876);
const QRect second(1440, 0, 1280, 800);

} // namespace

class ClickPlaceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clickPlace_data();
    void clickPlace();
    void cornerAnchor_data();
    void cornerAnchor();
    void menuOrigin_data();
    void menuOrigin();
};

void ClickPlaceTest::clickPlace_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QList<QRect>>("usable");
    QTest::addColumn<std::optional<QPoint>>("pointer");
    QTest::addColumn<std::optional<QRect>>("expected");
    const std::optional<QPoint> unknown;

    // On the bar: the icon reaches from the screen's edge to as far again beyond the click.
    QTest::newRow("on a top bar") << QPoint(1380, 14) << QList{screen} << QList{topBar} << unknown
                                  << std::optional(QRect(1380, 0, 1, 29));
    QTest::newRow("on a bottom bar") << QPoint(1400, 890) << QList{screen} << QList{bottomBar}
                                     << unknown << std::optional(QRect(1400, 881, 1, 19));
    QTest::newRow("on the bar, no usable area told")
        << QPoint(1300, 10) << QList{screen} << QList{screen} << unknown
        << std::optional(QRect(1300, 0, 1, 21));
    QTest::newRow("on a bar of the second screen")
        << QPoint(2600, 12) << QList{screen, second} << QList{screen, second} << unknown
        << std::optional(QRect(2600, 0, 1, 25));
    QTest::newRow("on a side bar")
        << QPoint(20, 450) << QList{screen} << QList{QRect(40, 0, 1400, 900)} << unknown
        << std::optional(QRect(20, 450, 1, 1));

    // An icon at the screen's very corner, where the X server tells the pointer: by it.
    QTest::newRow("at the corner, by the pointer")
        << QPoint(14, 12) << QList{screen} << QList{topBar} << std::optional(QPoint(15, 14))
        << std::optional(QRect(14, 0, 1, 25));
    QTest::newRow("at the corner, the pointer elsewhere")
        << QPoint(14, 12) << QList{screen} << QList{topBar} << std::optional(QPoint(700, 450))
        << std::optional<QRect>();
    // On the bar away from the pointer: the tray's place counts.
    QTest::newRow("on a top bar, the pointer elsewhere")
        << QPoint(1380, 14) << QList{screen} << QList{topBar} << std::optional(QPoint(700, 450))
        << std::optional(QRect(1380, 0, 1, 29));

    // Not a place on the screen: unknown.
    QTest::newRow("inside the icon (waybar)")
        << QPoint(9, 16) << QList{screen} << QList{topBar} << unknown << std::optional<QRect>();
    QTest::newRow("inside the icon, no usable area told")
        << QPoint(9, 16) << QList{screen} << QList{screen} << unknown << std::optional<QRect>();
    QTest::newRow("inside the icon, from the second screen's corner")
        << QPoint(1450, 12) << QList{screen, second} << QList{screen, second} << unknown
        << std::optional<QRect>();
    QTest::newRow("off every screen") << QPoint(3000, 12) << QList{screen, second}
                                      << QList{screen, second} << unknown << std::optional<QRect>();
    QTest::newRow("above the screen")
        << QPoint(700, -20) << QList{screen} << QList{topBar} << unknown << std::optional<QRect>();
    QTest::newRow("the middle of the screen")
        << QPoint(700, 450) << QList{screen} << QList{screen} << unknown << std::optional<QRect>();
    QTest::newRow("at the edge without the bar")
        << QPoint(1380, 890) << QList{screen} << QList{topBar} << unknown << std::optional<QRect>();
    QTest::newRow("below the bar")
        << QPoint(1380, 70) << QList{screen} << QList{topBar} << unknown << std::optional<QRect>();
}

void ClickPlaceTest::clickPlace()
{
    QFETCH(QPoint, at);
    QFETCH(QList<QRect>, screens);
    QFETCH(QList<QRect>, usable);
    QFETCH(std::optional<QPoint>, pointer);
    QFETCH(std::optional<QRect>, expected);
    QCOMPARE(StatusController::clickPlace(at, screens, usable, pointer), expected);
}

void ClickPlaceTest::cornerAnchor_data()
{
    QTest::addColumn<QRect>("usable");
    QTest::addColumn<QRect>("expected");
    // A null anchor: the popup's own top-right corner placement, below the bar.
    QTest::newRow("bar at the top") << topBar << QRect();
    QTest::newRow("no bar told") << screen << QRect();
    QTest::newRow("bars at the top and the bottom") << QRect(0, 28, 1440, 844) << QRect();
    // Standing on the bar at the bottom, at the right.
    QTest::newRow("bar at the bottom") << bottomBar << QRect(1439, 876, 1, 24);
}

void ClickPlaceTest::cornerAnchor()
{
    QFETCH(QRect, usable);
    QFETCH(QRect, expected);
    QCOMPARE(StatusController::cornerAnchor(screen, usable), expected);
}

void ClickPlaceTest::menuOrigin_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QRect>("usable");
    QTest::addColumn<QPoint>("expected");
    // Its left edge at the click, 4 below the icon that reaches down to the bar's bottom.
    QTest::newRow("a top bar, in the middle") << QRect(700, 0, 1, 29) << topBar << QPoint(700, 33);
    // Kept inside: it would reach past the right edge.
    QTest::newRow("a top bar, at the right end")
        << QRect(1380, 0, 1, 29) << topBar << QPoint(1440 - 200, 33);
    // Above the icon on a bottom bar, and above the bar's edge where the icon is shorter.
    QTest::newRow("a bottom bar") << QRect(1000, 881, 1, 19) << bottomBar << QPoint(1000, 876 - 90);
    // Unknown: the usable area's top-right corner, clear of the bar.
    QTest::newRow("unknown") << QRect() << topBar << QPoint(1440 - 8 - 200, 28 + 8);
}

void ClickPlaceTest::menuOrigin()
{
    QFETCH(QRect, anchor);
    QFETCH(QRect, usable);
    QFETCH(QPoint, expected);
    const QPoint origin = StatusController::menuOrigin(anchor, QSize(200, 90), screen, usable);
    QCOMPARE(origin, expected);
    // Never over the bar: within the usable area.
    QVERIFY(usable.contains(QRect(origin, QSize(200, 90))));
}

QTEST_GUILESS_MAIN(ClickPlaceTest)
#include "tst_click_place.moc"
