// The tray icon's label and picture, without a tray: the text that stands for the unseen count,
// the tooltip that says it in words, and the count drawn into the bolt at the sizes panels ask
// for, on light and dark panels.
// Pictures: <build>/renders/tray-icon-*.png.

#include "shell/tray/StatusController.h"
#include "shell/tray/StatusIcon.h"

#include "ViewTesting.h"

#include <QPainter>
#include <QTest>

namespace {

// The badge's red, as drawn (a pixel counts when it is close to it).
bool isBadge(QRgb pixel)
{
    const QColor c = QColor::fromRgba(pixel);
    return c.alpha() > 240 && c.red() > 180 && c.green() < 80 && c.blue() < 80;
}

bool isWhite(QRgb pixel)
{
    const QColor c = QColor::fromRgba(pixel);
    return c.alpha() > 240 && c.red() > 200 && c.green() > 200 && c.blue() > 200;
}

// The part of the square that the badge covers: its bounding box of badge-red pixels.
QRect badgeBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isBadge(image.pixel(x, y))) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

QImage onPanel(const QImage &icon, const QColor &panel)
{
    QImage shown(icon.size(), QImage::Format_RGB32);
    shown.fill(panel);
    QPainter painter(&shown);
    painter.drawImage(0, 0, icon);
    return shown;
}

// The strongest lightness difference between the panel and any pixel of the icon on it.
int strongestContrast(const QImage &shown, const QColor &panel)
{
    int strongest = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            strongest = std::max(
                strongest, std::abs(QColor(shown.pixel(x, y)).lightness() - panel.lightness()));
        }
    }
    return strongest;
}

} // namespace

class StatusIconTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ViewTesting::useAppFonts(); }
    void titleAndToolTip_data();
    void titleAndToolTip();
    void countIsDrawnIntoTheIcon_data();
    void countIsDrawnIntoTheIcon();
    void readsOnLightAndDarkPanels();
};

void StatusIconTest::titleAndToolTip_data()
{
    QTest::addColumn<int>("unseen");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("toolTip");
    const QString name = QStringLiteral("Morvantide");
    QTest::newRow("none") << 0 << QString() << name;
    QTest::newRow("below zero") << -1 << QString() << name;
    QTest::newRow("one") << 1 << QStringLiteral(" 1") << QStringLiteral("Morvantide — 1 new story");
    QTest::newRow("two") << 2 << QStringLiteral(" 2")
                         << QStringLiteral("Morvantide — 2 new stories");
    QTest::newRow("seven") << 7 << QStringLiteral(" 7")
                           << QStringLiteral("Morvantide — 7 new stories");
    QTest::newRow("99") << 99 << QStringLiteral(" 99")
                        << QStringLiteral("Morvantide — 99 new stories");
    QTest::newRow("100") << 100 << QStringLiteral(" 99+")
                         << QStringLiteral("Morvantide — 99+ new stories");
    QTest::newRow("250") << 250 << QStringLiteral(" 99+")
                         << QStringLiteral("Morvantide — 99+ new stories");
}

void StatusIconTest::titleAndToolTip()
{
    QFETCH(int, unseen);
    QFETCH(QString, title);
    QFETCH(QString, toolTip);
    QCOMPARE(StatusController::title(unseen), title);
    QCOMPARE(StatusController::toolTip(unseen), toolTip);
}

void StatusIconTest::countIsDrawnIntoTheIcon_data()
{
    QTest::addColumn<int>("side");
    for (int side : {16, 22, 24, 32}) {
        QTest::addRow("%d px", side) << side;
    }
}

void StatusIconTest::countIsDrawnIntoTheIcon()
{
    QFETCH(int, side);
    const auto iconFor = [&](int unseen) {
        const QImage image = StatusIcon::render(StatusController::title(unseen).trimmed(), side);
        ViewTesting::save(onPanel(image, QColor(40, 40, 44)),
                          QStringLiteral("tray-icon-%1px-%2").arg(side).arg(unseen));
        return image;
    };
    const QImage none = iconFor(0);
    QCOMPARE(none.size(), QSize(side, side));
    QVERIFY(badgeBox(none).isNull());
    QCOMPARE(iconFor(-1), none);

    // The bolt itself fills the square.
    int bolt = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            bolt += QColor::fromRgba(none.pixel(x, y)).alpha() > 200 ? 1 : 0;
        }
    }
    QVERIFY2(bolt > side * side / 6, qPrintable(QString::number(bolt)));

    // A count is a badge in the lower right corner with white figures in it.
    const QImage one = iconFor(1);
    const QRect oneBox = badgeBox(one);
    QVERIFY(!oneBox.isNull());
    QVERIFY2(oneBox.bottom() >= side - 3 && oneBox.right() >= side - 3,
             qPrintable(QStringLiteral("badge at %1,%2").arg(oneBox.right()).arg(oneBox.bottom())));
    QVERIFY(oneBox.top() >= side / 3);
    int white = 0;
    for (int y = oneBox.top(); y <= oneBox.bottom(); ++y) {
        for (int x = oneBox.left(); x <= oneBox.right(); ++x) {
            white += isWhite(one.pixel(x, y)) ? 1 : 0;
        }
    }
    QVERIFY2(white >= 2, "no figure in the badge");

    // Two figures and "99+" widen the badge; the count above 99 draws one picture.
    const QRect twoFigures = badgeBox(iconFor(99));
    const QRect capped = badgeBox(iconFor(100));
    QVERIFY(twoFigures.width() >= oneBox.width());
    QVERIFY(capped.width() > twoFigures.width());
    QVERIFY(capped.right() < side && capped.left() >= 0);
    QCOMPARE(iconFor(250), iconFor(100));
    QVERIFY(iconFor(7) != iconFor(8));
}

void StatusIconTest::readsOnLightAndDarkPanels()
{
    // The icon is not tinted by the panel: it must stand out from a white panel and from a black
    // one, at the smallest size panels use.
    for (const QColor &panel : {QColor(Qt::white), QColor(Qt::black), QColor(128, 128, 128)}) {
        for (const QString &count : {QString(), QStringLiteral("99+")}) {
            const QImage shown = onPanel(StatusIcon::render(count, 16), panel);
            ViewTesting::save(shown.scaled(64, 64),
                              QStringLiteral("tray-icon-on-%1%2")
                                  .arg(panel.name().mid(1),
                                       count.isEmpty() ? QString() : QStringLiteral("-count")));
            QVERIFY2(strongestContrast(shown, panel) >= 100, qPrintable(panel.name()));
        }
    }
}

QTEST_MAIN(StatusIconTest)
#include "tst_status_icon.moc"
