/*
 * Pins down panel placement as arithmetic on rectangles, so no window is opened. Qt Test runs each
 * _data slot first and then its partner once per row, where QFETCH reads the columns by name and
 * the result must match exactly. The snapping rows take the usable area as given, and other tables
 * check how that area is chosen from the screens or worked out from weston's configuration. Two
 * file-level areas are shared by most of the tables, so changing either one shifts the expected
 * numbers throughout.
 */
#include "shell/panel/SnapTarget.h"

#include "shell/DesktopArea.h"

#include <QTest>

using namespace Qt::StringLiterals;

//! Where a dropped panel glides to, and which screen's usable area decides it, in Qt's
//! coordinates (top-left origin): the usable area (0, 0)–(1440, 875) is a 1440 × 900 screen
//! with a 25-point bar along its bottom.
class TestSnapTarget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void origin_data();
    void origin();
    void usableArea_data();
    void usableArea();
    void onScreen_data();
    void onScreen();
    void firstOrigin();
    void westonPanel_data();
    void westonPanel();
};

using Target = std::optional<QPoint>;
// An empty Target means the panel stays where it was dropped.
Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(std::optional<QRect>)

namespace {

// The sums in the rows use x + width and y + height, since QRect::right() and bottom() are one
// less for historical reasons.
const QRect usable(0, 0, 1440, 875);
const QRect secondUsable(1440, 30, 1920, 1050); // right of the first, a bar along its top

} // namespace

void TestSnapTarget::origin_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<Target>("target");

    // A gap under 40 becomes 10. On the right that gives 1440 - 340 - 10 = 1090, at the bottom 875
    // - 360 - 10 = 505.
    QTest::newRow("25 from the left -> 10")
        << QRect(25, 300, 340, 360) << usable << Target(QPoint(10, 300));
    QTest::newRow("exactly 40 from the left: no snap")
        << QRect(40, 300, 340, 360) << usable << Target();
    QTest::newRow("39 from the left snaps")
        << QRect(39, 300, 340, 360) << usable << Target(QPoint(10, 300));
    QTest::newRow("25 from the right -> 10")
        << QRect(1440 - 340 - 25, 300, 340, 360) << usable << Target(QPoint(1090, 300));
    // Gaps of 20 on both sides: snapping to the right would give 1440 - 1400 - 10 = 30 instead.
    QTest::newRow("near both sides: the left wins")
        << QRect(20, 300, 1400, 360) << usable << Target(QPoint(10, 300));
    QTest::newRow("near the bottom of the usable area")
        << QRect(500, 875 - 360 - 30, 340, 360) << usable << Target(QPoint(500, 505));
    QTest::newRow("near the top of the usable area")
        << QRect(500, 30, 340, 360) << usable << Target(QPoint(500, 10));
    // The gaps are 20 above and 875 - 850 = 25 below, so the bottom wins although the top is
    // nearer: 875 - 830 - 10 = 35.
    QTest::newRow("near the bottom and the top: the bottom wins")
        << QRect(500, 20, 340, 830) << usable << Target(QPoint(500, 35));
    // The axes snap independently: a gap of 25 on the right and one of 5 at the top both become
    // 10.
    QTest::newRow("into a corner")
        << QRect(1075, 5, 340, 360) << usable << Target(QPoint(1090, 10));
    // A frame sticking out is brought flush with the edge, without the 10-point margin.
    QTest::newRow("half below the usable area: pulled inside")
        << QRect(500, 700, 340, 360) << usable << Target(QPoint(500, 875 - 360));
    QTest::newRow("half off the left: pulled inside")
        << QRect(-170, 300, 340, 360) << usable << Target(QPoint(0, 300));
    // Aligning the bottom would put the top at 875 - 1000 = -125, so the top edge takes
    // precedence.
    QTest::newRow("taller than the usable area: top edge inside")
        << QRect(500, 300, 340, 1000) << usable << Target(QPoint(500, 0));
    // Both gaps are already 10; a target equal to the current place is reported as no target.
    QTest::newRow("already in place") << QRect(10, 10, 340, 360) << usable << Target();
    QTest::newRow("in the middle") << QRect(500, 300, 340, 360) << usable << Target();
    // Gaps count from the area's own origin, not from zero: 55 - 30 = 25, so y becomes 30 + 10.
    QTest::newRow("second screen, 25 below its bar")
        << QRect(2000, 55, 340, 360) << secondUsable << Target(QPoint(2000, 40));
    QTest::newRow("second screen, 25 from its left edge")
        << QRect(1465, 400, 340, 360) << secondUsable << Target(QPoint(1450, 400));
}

void TestSnapTarget::origin()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, area);
    QFETCH(Target, target);
    QCOMPARE(SnapTarget::origin(frame, area), target);
}

void TestSnapTarget::usableArea_data()
{
    using Area = std::optional<QRect>;
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<Area>("own");
    QTest::addColumn<Area>("expected");

    // The centre is at x = 1200 + 170 = 1370, left of 1440. The own area is deliberately the other
    // screen's, to show that the centre outranks it.
    QTest::newRow("centre on the first screen")
        << QRect(1200, 300, 340, 360) << Area(secondUsable) << Area(usable);
    QTest::newRow("centre on the second screen")
        << QRect(1300, 300, 340, 360) << Area(usable) << Area(secondUsable);
    QTest::newRow("centre on none: the panel's own screen")
        << QRect(-400, 300, 340, 360) << Area(secondUsable) << Area(secondUsable);
    QTest::newRow("centre on none, no own screen: the primary")
        << QRect(-400, 300, 340, 360) << Area() << Area(usable);
}

void TestSnapTarget::usableArea()
{
    QFETCH(QRect, frame);
    QFETCH(std::optional<QRect>, own);
    QFETCH(std::optional<QRect>, expected);
    const QList<SnapTarget::Screen> screens{{QRect(0, 0, 1440, 900), usable},
                                            {QRect(1440, 0, 1920, 1080), secondUsable}};
    QCOMPARE(SnapTarget::usableArea(frame, screens, own, usable), expected);
    // With no screens, no own area and no primary there is nothing to fall back on, and the result
    // is empty.
    QCOMPARE(SnapTarget::usableArea(frame, {}, std::nullopt, std::nullopt), std::nullopt);
}

void TestSnapTarget::onScreen_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QRect>("shown");

    QTest::newRow("on the primary screen")
        << QRect(300, 200, 340, 360) << QRect(300, 200, 340, 360);
    // The centre, x = 1470, is off the screen, yet the overlap is enough to keep the saved place.
    QTest::newRow("partly on the primary screen")
        << QRect(1300, 200, 340, 360) << QRect(1300, 200, 340, 360);
    // No overlap with the remaining screen: the size is kept and the origin becomes the first
    // place, 1440 - 400 - 20 = 1020 across and 20 down.
    QTest::newRow("on an unplugged screen to the right")
        << QRect(2000, 200, 400, 500) << QRect(1020, 20, 400, 500);
    QTest::newRow("on an unplugged screen above")
        << QRect(100, -1200, 340, 360) << QRect(1080, 20, 340, 360);
}

void TestSnapTarget::onScreen()
{
    QFETCH(QRect, saved);
    QFETCH(QRect, shown);
    QCOMPARE(SnapTarget::onScreen(saved, {{QRect(0, 0, 1440, 900), usable}}, usable), shown);
}

void TestSnapTarget::firstOrigin()
{
    // 20 in from the right edge, 20 below the top of the usable area.
    QCOMPARE(SnapTarget::firstOrigin(QSize(340, 360), usable), QPoint(1080, 20));
    // Offset by the area's origin: 1440 + 1920 - 340 - 20 = 3000, and 30 + 20 = 50.
    QCOMPARE(SnapTarget::firstOrigin(QSize(340, 360), secondUsable), QPoint(3000, 50));
}

// weston tells X11 clients nothing of its panel: it is where its configuration puts it, 32
// pixels across (as weston 10 draws it), and the panel's first place keeps clear of it.
void TestSnapTarget::westonPanel_data()
{
    QTest::addColumn<QString>("configuration");
    QTest::addColumn<QRect>("usable");
    const QRect screen(0, 0, 1440, 900);
    QTest::newRow("no configuration") << QString() << QRect(0, 32, 1440, 868);
    // Only the [shell] section counts, so the default, a panel at the top, still applies.
    QTest::newRow("another section's position")
        << u"[core]\nxwayland=true\n[output]\npanel-position=bottom\n"_s << QRect(0, 32, 1440, 868);
    QTest::newRow("top") << u"[shell]\npanel-position=top\n"_s << QRect(0, 32, 1440, 868);
    // Spaces before the key and around the equals sign are ignored.
    QTest::newRow("bottom, spaced")
        << u"[core]\nxwayland=true\n[shell]\nbackground-color=0xff202020\n panel-position = bottom\n"_s
        << QRect(0, 0, 1440, 868);
    QTest::newRow("left") << u"[shell]\npanel-position=left\n"_s << QRect(32, 0, 1408, 900);
    QTest::newRow("right") << u"[shell]\npanel-position=right\n"_s << QRect(0, 0, 1408, 900);
    QTest::newRow("none") << u"[shell]\npanel-position=none\n"_s << screen;
}

void TestSnapTarget::westonPanel()
{
    QFETCH(QString, configuration);
    // This local hides the file-level constant of the same name for the rest of the function.
    QFETCH(QRect, usable);
    const QRect area = DesktopArea::westonUsable(QRect(0, 0, 1440, 900), configuration);
    QCOMPARE(area, usable);
    // The first place: 20 in from the right and 20 below the panel.
    const QPoint first = SnapTarget::firstOrigin(QSize(340, 520), area);
    // With the panel on the right, the origin is 1408 - 340 - 20 = 1048 and the frame ends at
    // 1388, inside the 1408 available.
    QVERIFY(area.contains(QRect(first, QSize(340, 520))));
}

// Needs no GUI application or display, as the rectangles and points come from Qt Core.
QTEST_GUILESS_MAIN(TestSnapTarget)
#include "tst_snap_target.moc"
