// The story rows, ticker tags and logos with a real feed store fed by the demo service over
// loopback, a manual clock and the stand-in browser (no real browser can run here). Pictures of
// every main state land in <build>/renders.
//
// The session is signed out and its secret store lives in memory: reading the feed needs no
// account, and the desktop keyring is what the session's own tests are about. The notifier has
// no bus to talk to: a signed-out store follows nobody and raises no alerts anyway.

#include "Lifelong.h"
#include "ViewTesting.h"

#include "views/SitePages.h"
#include "views/look/Fonts.h"
#include "views/look/Stamp.h"
#include "views/look/Theme.h"
#include "views/story/CompactRow.h"
#include "views/story/Logo.h"
#include "views/story/Row.h"
#include "views/story/TickerTag.h"
#include "views/text/TextBlock.h"
#include "views/text/TextLine.h"

#include "auth/Cognito.h"
#include "auth/SecretStore.h"
#include "auth/Session.h"
#include "feed/DBusNotifier.h"
#include "feed/FeedStore.h"
#include "feed/Source.h"
#include "service/API.h"
#include "service/Config.h"

#include "ManualClock.h"
#include "StandInBrowser.h"
#include "StoreRig.h"
#include "TestDemoService.h"

#include <QAccessible>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A store wired to the demo service, with the project's stand-in browser that records what it
// is asked to open; alerts go to a bus that is not connected (signed out, none are raised).
struct Rig : StoreRig
{
    Rig() : StoreRig(QDBusConnection(u"morvantide-no-bus"_s))
    {
        QTRY_VERIFY(loaded());
        browser.setWalks(false);
    }

    const FeedItem *find(const std::function<bool(const FeedItem &)> &wanted) const
    {
        for (const FeedItem &item : store.items()) {
            if (wanted(item)) {
                return &item;
            }
        }
        return nullptr;
    }

    StandInBrowser browser{&network};
};

// Like the application's, a store lives to the end of the process: its requests may still be
// running when a test ends.
Rig &newRig()
{
    return lifelong<Rig>();
}

enum class Kind { Full, Compact };

std::unique_ptr<RowBase> makeRow(Kind kind, const FeedItem &item, Rig &rig, const QDateTime &now,
                                 int width = RowBase::NominalWidth)
{
    std::unique_ptr<RowBase> row;
    if (kind == Kind::Full) {
        row = std::make_unique<Row>(item, &rig.store, now, &rig.browser);
    } else {
        row = std::make_unique<CompactRow>(item, &rig.store, now, &rig.browser);
    }
    row->resize(width, row->heightForWidth(width));
    return row;
}

FeedCompany company(qint64 id, const QString &ticker)
{
    return FeedCompany{id, ticker, ticker + u" Holdings"_s, std::nullopt};
}

QString longTitle()
{
    return u"Shareholders approve the merger after a long fight over the price, the board's "
           "independence and the future of the plants in three states, while regulators in "
           "two countries still weigh the deal and analysts argue about what the combined "
           "company will earn next year and the year after"_s;
}

// The colour of the strongest ink in a rectangle: the pixel farthest from the background.
QColor ink(const QImage &image, const QRectF &logical, const QColor &background)
{
    const qreal ratio = image.devicePixelRatio();
    const QRect area = QRect(int(logical.left() * ratio), int(logical.top() * ratio),
                             int(logical.width() * ratio), int(logical.height() * ratio))
                           .intersected(image.rect());
    QColor best = background;
    int bestDistance = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int distance = std::abs(c.red() - background.red()) +
                                 std::abs(c.green() - background.green()) +
                                 std::abs(c.blue() - background.blue());
            if (distance > bestDistance) {
                bestDistance = distance;
                best = c;
            }
        }
    }
    return best;
}

int distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

} // namespace

class TestRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void states_data();
    void states();
    void freshMarkEndsAfterNinetySeconds_data();
    void freshMarkEndsAfterNinetySeconds();
    void tagClickOpensCompanyOnly_data();
    void tagClickOpensCompanyOnly();
    void keyboard_data();
    void keyboard();
    void tagKeepsTickerInItsPage();
    void tagTooltipShowsTickerAsWritten_data();
    void tagTooltipShowsTickerAsWritten();
    void sourceShowsInItsColour_data();
    void sourceShowsInItsColour();
    void pointerOverTagKeepsRowHovered();
    void blankSummaryShowsNoLine();
    void tagsShowFirstTwoTickers_data();
    void tagsShowFirstTwoTickers();
    void longTitlesEndInEllipsis_data();
    void longTitlesEndInEllipsis();
    void cutLinesEndInAWord();
    void noCompanyLeavesNoEmptyLine_data();
    void noCompanyLeavesNoEmptyLine();
    void metaLineStopsShortOfTheTime_data();
    void metaLineStopsShortOfTheTime();
    void separators();
    void logoPlaceholder();
    void logoImage();
    void quotesArriveLater();
    void tickDrawsOnlyWhatChanged_data();
    void tickDrawsOnlyWhatChanged();
    void quotesDrawOnlyTheTagsTheyChange_data();
    void quotesDrawOnlyTheTagsTheyChange();
    void accessibility();

private:
    Rig *m_rig = nullptr;
    QDateTime m_now;
    FeedItem m_fresh;  // arrived in a list already on screen, with a quote and a logo
    FeedItem m_plain;  // from the first page, with a quote and a logo
    FeedItem m_noLogo; // its first company has no logo anywhere
};

void TestRows::initTestCase()
{
    ViewTesting::useAppFonts();
    m_rig = &newRig();
    Rig &rig = *m_rig;
    rig.refresh();
    QVERIFY(!rig.store.items().isEmpty());
    QVERIFY(!rig.store.quotes().isEmpty());
    // Stories that turn up in a list already on screen are fresh.
    rig.demo.service().addStories(3);
    rig.refresh();
    m_now = rig.clock.now();

    auto quoted = [&](const FeedItem &item) {
        return !item.tickers().isEmpty() && rig.store.quotes().contains(item.tickers().first());
    };
    const FeedItem *plain = rig.find(
        [&](const FeedItem &item) { return quoted(item) && !rig.store.isFresh(item, m_now); });
    QVERIFY(plain);
    m_plain = *plain;
    const FeedItem *fresh =
        rig.find([&](const FeedItem &item) { return rig.store.isFresh(item, m_now); });
    QVERIFY(fresh);
    // A fresh story shown with the plain one's companies, so that it has a quote and a logo.
    m_fresh = *fresh;
    m_fresh.companies = m_plain.companies;

    // Load the logo of the companies shown, as a row's first paint would.
    for (const FeedItem *item : {&m_plain, &m_fresh}) {
        rig.store.logo(item->companies.first());
    }
    QTRY_VERIFY(rig.store.logo(m_plain.companies.first()).has_value());

    // A company the service has no logo for: lower-case ticker, unknown to it.
    m_noLogo = m_plain;
    m_noLogo.companies = {company(990001, u"zqx"_s)};
    // Asked for or not, answered or not, it never has one.
    QCOMPARE(rig.store.logo(m_noLogo.companies.first()), std::nullopt);
}

void TestRows::states_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("fresh");

    const std::pair<Kind, const char *> kinds[] = {{Kind::Full, "row"},
                                                   {Kind::Compact, "compactrow"}};
    for (const auto &[kind, name] : kinds) {
        auto add = [&](const char *state, const char *shape, bool hovered, bool fresh) {
            QTest::newRow(qPrintable(QString::fromLatin1(name) + u'-' + QLatin1String(state)))
                << int(kind) << QString::fromLatin1(shape) << hovered << fresh;
        };
        add("plain", "plain", false, false);
        add("hover", "plain", true, false);
        add("fresh", "fresh", false, true);
        add("fresh-hover", "fresh", true, true);
        add("placeholder", "noLogo", false, false);
        add("no-quote", "noQuote", false, false);
        add("long-title", "longTitle", false, false);
        add("no-tickers", "noTickers", false, false);
        add("three-tickers", "threeTickers", false, false);
    }
}

// Every row in its main states, rendered to a picture, with the colours that carry meaning
// checked: the background by the rule, the fresh bar, the time's colour.
void TestRows::states()
{
    QFETCH(int, kind);
    QFETCH(QString, shape);
    QFETCH(bool, hovered);
    QFETCH(bool, fresh);

    FeedItem item = shape == u"fresh"_s ? m_fresh : shape == u"noLogo"_s ? m_noLogo : m_plain;
    if (shape == u"noQuote"_s) {
        item.companies = {company(990002, u"NOQT"_s)};
    } else if (shape == u"longTitle"_s) {
        item.title = longTitle();
        item.summary = longTitle();
    } else if (shape == u"noTickers"_s) {
        item.companies.clear();
    } else if (shape == u"threeTickers"_s) {
        item.companies = m_plain.companies.mid(0, 1) +
                         QList<FeedCompany>{company(990003, u"BETA"_s), company(990004, u"GAMA"_s)};
    }

    auto row = makeRow(Kind(kind), item, *m_rig, m_now);
    QCOMPARE(row->isFresh(), fresh);
    if (hovered) {
        ViewTesting::hover(row.get());
    }
    QCOMPARE(row->isHovered(), hovered);
    const QImage image = ViewTesting::render(row.get());
    ViewTesting::save(image, QString::fromLatin1(QTest::currentDataTag()));

    const qreal w = row->width();
    const qreal h = row->height();
    // Top right, inside the padding: nothing but the background is drawn there.
    const QColor expectedBackground =
        hovered ? Theme::surface()
        : fresh ? ViewTesting::over(Theme::withOpacity(Theme::accent(), 0.7), Theme::bg())
                : Theme::bg();
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {w - 2, 2}), expectedBackground));
    // The fresh bar, 2 points wide, runs along the whole left edge, also under the pointer.
    for (const qreal y : {0.5, h / 2, h - 1.5}) {
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {0.25, y}),
                                  fresh ? Theme::brand() : expectedBackground));
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {1.75, y}),
                                  fresh ? Theme::brand() : expectedBackground));
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {2.25, y}), expectedBackground));
    }
    // The time, at the right end of the meta line, in brand when fresh, else dim.
    // The row's paddings: 16 and 12 in the full row, 10 and 7 in the compact one.
    const qreal padding = Kind(kind) == Kind::Full ? 16 : 10;
    const qreal top = Kind(kind) == Kind::Full ? 12 : 7;
    const QColor time = ink(image, QRectF(w - padding - 30, top, 30, 14), expectedBackground);
    const QColor wanted = fresh ? Theme::brand() : Theme::dim();
    const QColor other = fresh ? Theme::dim() : Theme::brand();
    QVERIFY2(distance(time, wanted) < distance(time, other), qPrintable(time.name()));

    if (shape == u"noLogo"_s || shape == u"plain"_s) {
        QCOMPARE(row->logo() != nullptr, Kind(kind) == Kind::Full);
    }
}

void TestRows::freshMarkEndsAfterNinetySeconds_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("row") << int(Kind::Full);
    QTest::newRow("compact row") << int(Kind::Compact);
}

void TestRows::freshMarkEndsAfterNinetySeconds()
{
    QFETCH(int, kind);
    const QDateTime arrived = m_rig->store.arrivedAt().value(m_fresh.id);
    auto row = makeRow(Kind(kind), m_fresh, *m_rig, arrived.addSecs(89));
    QVERIFY(row->isFresh());
    QVERIFY(ViewTesting::near(ViewTesting::pixel(ViewTesting::render(row.get()), {1, 10}),
                              Theme::brand()));

    row->setNow(arrived.addSecs(90));
    QVERIFY(!row->isFresh());
    QCOMPARE(row->timeText(), Stamp::ago(m_fresh.date(), arrived.addSecs(90)));
    const QImage image = ViewTesting::render(row.get());
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {1, 10}), Theme::bg()));
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {row->width() - 2.0, 2}), Theme::bg()));
}

void TestRows::tagClickOpensCompanyOnly_data()
{
    freshMarkEndsAfterNinetySeconds_data();
}

// Clicks go through the window as the pointer's would, so that the tag inside the row is
// found by the toolkit, not handed the event by the test.
void TestRows::tagClickOpensCompanyOnly()
{
    QFETCH(int, kind);
    Rig &rig = *m_rig;
    auto row = makeRow(Kind(kind), m_plain, rig, m_now);
    row->show();
    QVERIFY(QTest::qWaitForWindowExposed(row.get()));
    QWindow *window = row->windowHandle();

    QCOMPARE(row->tags().size(), std::min<qsizetype>(2, m_plain.tickers().size()));
    TickerTag *tag = row->tags().first();
    const qsizetype before = rig.browser.opened().size();
    QTest::mouseClick(window, Qt::LeftButton, {}, tag->geometry().center());
    QCOMPARE(rig.browser.opened().mid(before),
             QList<QUrl>{Site::url(u"company/"_s + m_plain.tickers().first())});

    // Anywhere else: the title, the far right of the meta line, the bottom padding, the logo.
    QList<QPoint> elsewhere{QPoint(row->width() / 2, row->height() - 12),
                            QPoint(row->width() - 3, 3),
                            QPoint(row->width() / 2, row->height() - 2)};
    if (row->logo()) {
        elsewhere.append(row->logo()->geometry().center());
    }
    for (const QPoint &point : elsewhere) {
        const qsizetype count = rig.browser.opened().size();
        QTest::mouseClick(window, Qt::LeftButton, {}, point, 300);
        QCOMPARE(rig.browser.opened().mid(count),
                 QList<QUrl>{Site::url(u"insight/%1"_s.arg(m_plain.id))});
    }
}

void TestRows::keyboard_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("onTag");
    QTest::addColumn<int>("key");
    for (const bool onTag : {false, true}) {
        for (const int key : {int(Qt::Key_Space), int(Qt::Key_Return), int(Qt::Key_Enter)}) {
            const QString name = (onTag ? u"tag, "_s : u"row, "_s) + QKeySequence(key).toString();
            QTest::newRow(qPrintable(u"full "_s + name)) << int(Kind::Full) << onTag << key;
            QTest::newRow(qPrintable(u"compact "_s + name)) << int(Kind::Compact) << onTag << key;
        }
    }
}

void TestRows::keyboard()
{
    QFETCH(int, kind);
    QFETCH(bool, onTag);
    QFETCH(int, key);
    Rig &rig = *m_rig;
    auto row = makeRow(Kind(kind), m_plain, rig, m_now);
    QWidget *target = onTag ? static_cast<QWidget *>(row->tags().first()) : row.get();
    QVERIFY(target->focusPolicy() & Qt::TabFocus);
    const qsizetype before = rig.browser.opened().size();
    QTest::keyClick(target, Qt::Key(key));
    const QString path =
        onTag ? u"company/"_s + m_plain.tickers().first() : u"insight/%1"_s.arg(m_plain.id);
    QCOMPARE(rig.browser.opened().mid(before), QList<QUrl>{Site::url(path)});
}

// The ticker comes from the service: a slash in it must not lead to another page of the site,
// and a ticker of dots opens nothing.
void TestRows::tagKeepsTickerInItsPage()
{
    Rig &rig = *m_rig;
    TickerTag climbing(u"../pricing"_s, std::nullopt, 11.5, &rig.browser);
    TickerTag dots(u".."_s, std::nullopt, 11.5, &rig.browser);
    const qsizetype before = rig.browser.opened().size();
    climbing.click();
    dots.click();
    const QList<QUrl> opened = rig.browser.opened().mid(before);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().path(QUrl::FullyEncoded),
             Site::url(u"company"_s).path(QUrl::FullyEncoded) + u"/..%2Fpricing"_s);
}

void TestRows::sourceShowsInItsColour_data()
{
    QTest::addColumn<std::optional<qint64>>("category");
    QTest::addColumn<std::optional<qint64>>("parser");
    QTest::newRow("insider") << std::optional<qint64>(15) << std::optional<qint64>();
    QTest::newRow("press release")
        << std::optional<qint64>() << std::optional<qint64>(*Source::prParsers().begin());
    QTest::newRow("analyst") << std::optional<qint64>() << std::optional<qint64>(8);
    QTest::newRow("news") << std::optional<qint64>() << std::optional<qint64>();
}

// The full row names the source in the colour the feed gives it, dot and label alike; the
// compact row leaves it out.
void TestRows::sourceShowsInItsColour()
{
    QFETCH(std::optional<qint64>, category);
    QFETCH(std::optional<qint64>, parser);
    FeedItem item = m_plain;
    item.category = category;
    item.parser = parser;
    const Source::Label source = Source::of(item);
    // Right of the logo (16 + 36 + 12), in the first line under the top padding of 12.
    const QRectF metaLine(64, 12, RowBase::NominalWidth / 2.0, 11.5 + 4);

    auto full = makeRow(Kind::Full, item, *m_rig, m_now);
    QVERIFY(ViewTesting::inked(ViewTesting::render(full.get()), metaLine, Theme::bg(), source.color,
                               0.9));
    if (source.color != Theme::muted()) { // grey is also the edge of white text
        auto compact = makeRow(Kind::Compact, item, *m_rig, m_now);
        QVERIFY(!ViewTesting::inked(ViewTesting::render(compact.get()), metaLine, Theme::bg(),
                                    source.color, 0.9));
    }
}

void TestRows::pointerOverTagKeepsRowHovered()
{
    // The row sits in a window with room around it, so the pointer can leave it.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(20, 20, 20, 20);
    auto *row = new Row(m_plain, &m_rig->store, m_now, &m_rig->browser);
    layout->addWidget(row);
    window.resize(RowBase::NominalWidth + 40, row->heightForWidth(RowBase::NominalWidth) + 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWindow *handle = window.windowHandle();

    QTest::mouseMove(handle, QPoint(5, 5));
    QVERIFY(!row->isHovered());
    QTest::mouseMove(handle, row->mapTo(&window, QPoint(row->width() / 2, row->height() - 5)));
    QTRY_VERIFY(row->isHovered());
    TickerTag *tag = row->tags().first();
    QTest::mouseMove(handle, tag->mapTo(&window, tag->rect().center()));
    QTRY_VERIFY(tag->underMouse());
    QVERIFY(row->isHovered());
    QTest::mouseMove(handle, QPoint(5, 5));
    QTRY_VERIFY(!row->isHovered());
}

void TestRows::blankSummaryShowsNoLine()
{
    FeedItem item = m_plain;
    item.summary = std::nullopt;
    auto without = makeRow(Kind::Full, item, *m_rig, m_now);
    item.summary = u" \n\t  \r\n "_s;
    auto blank = makeRow(Kind::Full, item, *m_rig, m_now);
    item.summary = u"\n  Shares rose after the report.  \n"_s;
    auto shown = makeRow(Kind::Full, item, *m_rig, m_now);

    QVERIFY(blank->summaryLines().isEmpty());
    QCOMPARE(blank->height(), without->height());
    QCOMPARE(shown->summaryLines(), QStringList{u"Shares rose after the report."_s});
    QVERIFY(shown->height() > without->height());
    QVERIFY(!blank->accessibleDescription().contains(u"\n"_s));
}

void TestRows::tagsShowFirstTwoTickers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<FeedCompany>>("companies");
    QTest::addColumn<QStringList>("tags");

    const QList<FeedCompany> three{company(1, u"ACME"_s), company(2, u"BETA"_s),
                                   company(3, u"GAMA"_s)};
    // A company without a ticker gives no tag; the next one moves up.
    const QList<FeedCompany> gap{FeedCompany{4, std::nullopt, u"Nameless"_s, std::nullopt},
                                 company(5, u"delt"_s), company(6, u"EPSI"_s)};
    for (const Kind kind : {Kind::Full, Kind::Compact}) {
        const QString name = kind == Kind::Full ? u"row, "_s : u"compact row, "_s;
        QTest::newRow(qPrintable(name + u"three"_s))
            << int(kind) << three << QStringList{u"ACME"_s, u"BETA"_s};
        QTest::newRow(qPrintable(name + u"one"_s))
            << int(kind) << three.mid(0, 1) << QStringList{u"ACME"_s};
        QTest::newRow(qPrintable(name + u"none"_s))
            << int(kind) << QList<FeedCompany>{} << QStringList{};
        QTest::newRow(qPrintable(name + u"untickered first"_s))
            << int(kind) << gap << QStringList{u"delt"_s, u"EPSI"_s};
    }
}

void TestRows::tagsShowFirstTwoTickers()
{
    QFETCH(int, kind);
    QFETCH(QList<FeedCompany>, companies);
    QFETCH(QStringList, tags);
    FeedItem item = m_plain;
    item.companies = companies;
    auto row = makeRow(Kind(kind), item, *m_rig, m_now);
    QStringList shown;
    for (const TickerTag *tag : row->tags()) {
        shown.append(tag->ticker());
        QCOMPARE(tag->toolTip(),
                 u"Open "_s + tag->ticker() + u" on "_s + Config::siteDisplayHost());
    }
    QCOMPARE(shown, tags);
    // The tags stand in the meta line, in order, the first where the text column starts.
    const qreal column = Kind(kind) == Kind::Full ? 64 : 10;
    if (!row->tags().isEmpty()) {
        QCOMPARE(row->tags().first()->x(), int(column));
    }
    for (qsizetype i = 1; i < row->tags().size(); ++i) {
        QVERIFY(row->tags()[i]->x() > row->tags()[i - 1]->geometry().right());
    }
}

void TestRows::longTitlesEndInEllipsis_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("titleLines");
    QTest::addColumn<int>("summaryLines");
    QTest::newRow("row") << int(Kind::Full) << 3 << 2;
    QTest::newRow("compact row") << int(Kind::Compact) << 2 << 0;
}

void TestRows::longTitlesEndInEllipsis()
{
    QFETCH(int, kind);
    QFETCH(int, titleLines);
    QFETCH(int, summaryLines);
    FeedItem item = m_plain;
    item.title = longTitle();
    item.summary = longTitle();
    auto row = makeRow(Kind(kind), item, *m_rig, m_now);
    QCOMPARE(row->titleLines().size(), titleLines);
    QVERIFY(row->titleLines().last().endsWith(QChar(0x2026)));
    QCOMPARE(row->summaryLines().size(), summaryLines);
    if (summaryLines > 0) {
        QVERIFY(row->summaryLines().last().endsWith(QChar(0x2026)));
    }
    // Longer still: the row does not grow.
    item.title = longTitle() + u' ' + longTitle();
    auto longer = makeRow(Kind(kind), item, *m_rig, m_now);
    QCOMPARE(longer->height(), row->height());

    // A title with line breaks: the lines are kept, the cut one ends in the ellipsis.
    item.title = u"One\nTwo\nThree\nFour"_s;
    auto broken = makeRow(Kind(kind), item, *m_rig, m_now);
    QStringList expected{u"One"_s, u"Two"_s, u"Three"_s};
    expected = expected.mid(0, titleLines);
    expected.last() += QChar(0x2026);
    QCOMPARE(broken->titleLines(), expected);

    // A short title takes one line and ends as it is.
    item.title = u"Short"_s;
    auto shortRow = makeRow(Kind(kind), item, *m_rig, m_now);
    QCOMPARE(shortRow->titleLines(), QStringList{u"Short"_s});
}

// Wherever the last line is cut, the ellipsis follows the last character shown, never a space:
// "plants…", not "plants …". Every width a title can get is tried.
void TestRows::cutLinesEndInAWord()
{
    const TextBlock title(longTitle(), Fonts::display(14.5, QFont::DemiBold), 3, 1);
    const TextBlock summary(longTitle(), Fonts::sans(12), 2, 1.5);
    for (const TextBlock *block : {&title, &summary}) {
        for (int width = 120; width <= 420; ++width) {
            const QStringList lines = block->lines(width);
            QVERIFY(lines.last().endsWith(QChar(0x2026)));
            const QString cut = lines.last().chopped(1);
            QVERIFY2(!cut.isEmpty() && !cut.back().isSpace(),
                     qPrintable(u"at %1: \"%2\""_s.arg(width).arg(lines.last())));
            QVERIFY(TextLine(lines.last(), block->font()).width() <= width);
        }
    }
}

void TestRows::metaLineStopsShortOfTheTime_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("width");
    // Built when the story was new, its time widened by the list's clock since.
    QTest::addColumn<bool>("aged");
    for (const int width : {420, 300, 240, 200}) {
        QTest::addRow("row, %d wide", width) << int(Kind::Full) << width << false;
        QTest::addRow("compact row, %d wide", width) << int(Kind::Compact) << width << false;
    }
    QTest::addRow("row, 300 wide, aged") << int(Kind::Full) << 300 << true;
    QTest::addRow("compact row, 240 wide, aged") << int(Kind::Compact) << 240 << true;
}

// A meta line longer than the row (long tickers with their changes, a source, a date) never runs
// under the time: whatever does not fit stops at least 4 points before it.
void TestRows::noCompanyLeavesNoEmptyLine_data()
{
    QTest::addColumn<QList<FeedCompany>>("companies");
    QTest::addColumn<QString>("title");
    QTest::newRow("no company, short title") << QList<FeedCompany>{} << u"Markets close higher"_s;
    QTest::newRow("no company, long title") << QList<FeedCompany>{} << longTitle();
    // A company without a ticker gives no tag either.
    QTest::newRow("untickered company")
        << QList<FeedCompany>{FeedCompany{7, std::nullopt, u"Nameless"_s, std::nullopt}}
        << longTitle();
}

// The floating feed's row of a story without a ticker has no line of its own for the time
// alone: the title starts at the top padding and the time stands at the end of its first line,
// clear of it.
void TestRows::noCompanyLeavesNoEmptyLine()
{
    QFETCH(QList<FeedCompany>, companies);
    QFETCH(QString, title);
    FeedItem item = m_plain;
    item.companies = companies;
    item.title = title;
    const int width = 340;
    auto row = makeRow(Kind::Compact, item, *m_rig, m_now, width);
    QVERIFY(row->tags().isEmpty());
    const QImage image = ViewTesting::render(row.get());
    ViewTesting::save(image, u"compactrow-"_s + QString::fromLatin1(QTest::currentDataTag())
                                                    .replace(u", "_s, u"-"_s)
                                                    .replace(u' ', u'-'));

    // Where ink of the title (Theme.text) or of the time (Theme.dim) is, in point rows and
    // columns of the picture.
    const qreal dpr = image.devicePixelRatio();
    const auto inkAt = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return !ViewTesting::near(c, Theme::bg(), 24);
    };
    const auto inkRows = [&](qreal left, qreal right) {
        qreal first = -1, last = -1;
        for (int y = 0; y < image.height() - int(dpr); ++y) { // the separator is at the bottom
            for (int x = int(left * dpr); x < int(right * dpr); ++x) {
                if (inkAt(x, y)) {
                    if (first < 0)
                        first = y / dpr;
                    last = (y + 1) / dpr;
                    break;
                }
            }
        }
        return std::pair{first, last};
    };
    const QRectF time = row->timeBox();
    QCOMPARE(time.right(), width - 10.0);
    // The title's ink starts within its first line below the 7-point top padding, not below a
    // line of its own for the time; the row ends 7 points below its last line.
    const auto [titleTop, titleBottom] = inkRows(10, time.left() - 4);
    QVERIFY2(titleTop >= 7 && titleTop < 7 + 8, qPrintable(QString::number(titleTop)));
    const qreal lineHeight = TextLine::height(Fonts::display(12.5, QFont::Medium));
    QVERIFY2(
        row->height() <= titleBottom + 7 + lineHeight / 2,
        qPrintable(u"%1 tall, the title's ink ends at %2"_s.arg(row->height()).arg(titleBottom)));
    QCOMPARE(row->titleLines().size(), title == longTitle() ? 2 : 1);
    // The time is drawn beside the title's first line.
    const auto [timeTop, timeBottom] = inkRows(time.left(), time.right());
    QVERIFY2(timeTop >= 7 && timeBottom <= 7 + lineHeight,
             qPrintable(u"the time's ink from %1 to %2"_s.arg(timeTop).arg(timeBottom)));
    // Nothing but the background in the 4 points before it.
    const QRectF gap(time.left() - 4, 7, 4, lineHeight);
    for (const QColor &ink : {Theme::text(), Theme::dim()}) {
        QVERIFY(!ViewTesting::inked(image, gap, Theme::bg(), ink, 0.2));
    }
}

void TestRows::metaLineStopsShortOfTheTime()
{
    QFETCH(int, kind);
    QFETCH(int, width);
    QFETCH(bool, aged);
    FeedItem item = m_plain;
    item.companies = {company(990011, u"LONGTICKERA"_s), company(990012, u"LONGTICKERB"_s)};
    item.category = 15; // insider buys: a source label of some length
    // A story two days old shows its date, the widest time there is.
    auto row =
        makeRow(Kind(kind), item, *m_rig, aged ? item.date().addSecs(5) : m_now.addDays(2), width);
    if (aged) {
        ViewTesting::render(row.get()); // laid out and painted with the short time first
        row->setNow(m_now.addDays(2));
    }
    const QImage image = ViewTesting::render(row.get());
    ViewTesting::save(
        image,
        QString::fromLatin1(QTest::currentDataTag()).replace(u", "_s, u"-"_s).replace(u' ', u'-'));

    const qreal padding = Kind(kind) == Kind::Full ? 16 : 10;
    const QRectF time = row->timeBox();
    // The time keeps its place at the right end of the text column, as wide as the time shown.
    QCOMPARE(time.right(), width - padding);
    QCOMPARE(time.width(), TextLine(row->timeText(), row->metrics().timeFont).width());
    for (const TickerTag *tag : row->tags()) {
        if (tag->isVisible()) {
            QVERIFY2(tag->geometry().right() + 1 <= time.left() - 4,
                     qPrintable(u"%1 ends at %2, the time starts at %3"_s.arg(tag->ticker())
                                    .arg(tag->geometry().right() + 1)
                                    .arg(time.left())));
        }
    }
    if (!row->sourceBox().isEmpty()) {
        QVERIFY(row->sourceBox().right() <= time.left() - 4);
    }
    // Nothing but the background in the 4 points before the time.
    const QRectF gap(time.left() - 4, time.top(), 4, time.height());
    for (const QColor &ink :
         {Theme::text(), Theme::muted(), Theme::up(), Theme::down(), Source::of(item).color}) {
        QVERIFY(!ViewTesting::inked(image, gap, Theme::bg(), ink, 0.2));
    }
}

void TestRows::separators()
{
    auto row = makeRow(Kind::Full, m_plain, *m_rig, m_now);
    auto compact = makeRow(Kind::Compact, m_plain, *m_rig, m_now);
    const QColor line = ViewTesting::over(Theme::hairline(), Theme::bg());
    QVERIFY(!ViewTesting::near(line, Theme::bg(), 3)); // the check below can tell them apart

    const QImage rowImage = ViewTesting::render(row.get());
    const qreal rowBottom = row->height() - 0.5;
    for (const qreal x : {3.0, 40.0, 63.5}) {
        QVERIFY2(ViewTesting::near(ViewTesting::pixel(rowImage, {x, rowBottom}), Theme::bg()),
                 qPrintable(QString::number(x)));
        QVERIFY(ViewTesting::near(ViewTesting::pixel(rowImage, {x, rowBottom - 1}), Theme::bg()));
    }
    for (const qreal x : {64.5, 200.0, row->width() - 0.5}) {
        QVERIFY2(ViewTesting::near(ViewTesting::pixel(rowImage, {x, rowBottom}), line),
                 qPrintable(QString::number(x)));
    }

    const QImage compactImage = ViewTesting::render(compact.get());
    const qreal compactBottom = compact->height() - 0.5;
    for (const qreal x : {0.5, 5.0, 200.0, compact->width() - 0.5}) {
        QVERIFY2(ViewTesting::near(ViewTesting::pixel(compactImage, {x, compactBottom}), line),
                 qPrintable(QString::number(x)));
    }
}

void TestRows::logoPlaceholder()
{
    Logo logo(m_noLogo.companies.first(), &m_rig->store, 36);
    QCOMPARE(logo.size(), QSize(36, 36));
    const QImage image = ViewTesting::render(&logo);
    ViewTesting::save(image, u"logo-placeholder"_s);
    // Outside the rounded corner: the page; on the edge: the outline; inside: the tile.
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {0.5, 0.5}), Theme::bg()));
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {0.5, 18}), Theme::border(), 4));
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {4, 18}), Theme::elevated()));
    // The letter, in dim, in the middle.
    const QColor letter = ink(image, QRectF(10, 10, 16, 16), Theme::elevated());
    QVERIFY2(distance(letter, Theme::dim()) < 60, qPrintable(letter.name()));

    // Without a company: the tile alone.
    Logo empty(std::nullopt, &m_rig->store, 36);
    const QImage emptyImage = ViewTesting::render(&empty);
    QVERIFY(ViewTesting::near(ink(emptyImage, QRectF(6, 6, 24, 24), Theme::elevated()),
                              Theme::elevated()));
}

void TestRows::logoImage()
{
    const FeedCompany first = m_plain.companies.first();
    const std::optional<QImage> loaded = m_rig->store.logo(first);
    QVERIFY(loaded);
    Logo logo(first, &m_rig->store, 36);
    const QImage image = ViewTesting::render(&logo);
    ViewTesting::save(image, u"logo-image"_s);
    // The demo's logos fill their square with one colour around a letter.
    const QColor fill = loaded->pixelColor(4, loaded->height() / 2);
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {3, 18}), fill, 6));
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {0.5, 0.5}), Theme::bg()));
}

void TestRows::quotesArriveLater()
{
    // A row built before the store has quotes shows the ticker alone, then the change when the
    // quotes land; a logo likewise appears when it lands.
    Rig &rig = newRig();
    const QList<FeedItem> page =
        QCoro::waitFor(rig.api.feed(u"all-insights"_s, std::nullopt, FeedStore::PageSize)).items;
    const auto withTicker = std::find_if(
        page.cbegin(), page.cend(), [](const FeedItem &item) { return !item.tickers().isEmpty(); });
    QVERIFY(withTicker != page.cend());
    auto row = makeRow(Kind::Full, *withTicker, rig, rig.clock.now());
    TickerTag *tag = row->tags().first();
    QCOMPARE(tag->quote().has_value(), false);
    const int narrow = tag->sizeHint().width();

    rig.refresh();
    QVERIFY(rig.store.quotes().contains(tag->ticker()));
    QVERIFY(tag->quote().has_value());
    QCOMPARE(tag->quote()->changePct, rig.store.quotes().value(tag->ticker()).changePct);
    QVERIFY(tag->sizeHint().width() > narrow);
    QCOMPARE(tag->width(), tag->sizeHint().width());
    QCOMPARE(tag->accessibleName(),
             tag->ticker() + u' ' + TickerTag::changeText(tag->quote()->changePct));
    if (row->tags().size() > 1) {
        QVERIFY(row->tags()[1]->x() > tag->geometry().right());
    }

    // The logo is asked for by the first paint and drawn once the store has it.
    QSignalSpy logos(&rig.store, &FeedStore::logosChanged);
    ViewTesting::render(row.get());
    if (API::logoKey(withTicker->companies.first())) {
        QTRY_VERIFY(!logos.isEmpty());
    }
}

void TestRows::tickDrawsOnlyWhatChanged_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("fresh"); // the fresh story, else the plain one
    QTest::addColumn<QDateTime>("before");
    QTest::addColumn<QDateTime>("after");
    QTest::addColumn<bool>("drawn");
    const QDateTime date = m_plain.date();
    const QDateTime arrived = m_rig->store.arrivedAt().value(m_fresh.id);
    for (const Kind kind : {Kind::Full, Kind::Compact}) {
        const char *name = kind == Kind::Full ? "row" : "compact row";
        // The list's clock ticks every 30 seconds; most ticks change nothing the row shows.
        QTest::addRow("%s, the same time shown", name)
            << int(kind) << false << date.addSecs(10 * 60 + 5) << date.addSecs(10 * 60 + 35)
            << false;
        QTest::addRow("%s, another time shown", name)
            << int(kind) << false << date.addSecs(10 * 60 + 35) << date.addSecs(11 * 60 + 5)
            << true;
        QTest::addRow("%s, a day shown", name)
            << int(kind) << false << date.addDays(3) << date.addDays(3).addSecs(30) << false;
        QTest::addRow("%s, the fresh mark ends", name)
            << int(kind) << true << arrived.addSecs(89) << arrived.addSecs(90) << true;
    }
}

void TestRows::tickDrawsOnlyWhatChanged()
{
    QFETCH(int, kind);
    QFETCH(bool, fresh);
    QFETCH(QDateTime, before);
    QFETCH(QDateTime, after);
    QFETCH(bool, drawn);
    auto row = makeRow(Kind(kind), fresh ? m_fresh : m_plain, *m_rig, before);
    ViewTesting::PaintCount paints(row.get());
    QVERIFY(ViewTesting::showAtRest(row.get()));
    QVERIFY(paints.count() > 0);
    const QString shownBefore = row->timeText();
    const QString describedBefore = row->accessibleDescription();

    paints.reset();
    row->setNow(after);
    ViewTesting::deliverPaints();
    QCOMPARE(paints.count() > 0, drawn);
    QCOMPARE(row->now(), after);
    QCOMPARE(row->timeText() != shownBefore, row->accessibleDescription() != describedBefore);
    QVERIFY(row->accessibleDescription().contains(row->timeText()));
}

void TestRows::quotesDrawOnlyTheTagsTheyChange_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("row") << int(Kind::Full);
    QTest::newRow("compact row") << int(Kind::Compact);
}

void TestRows::quotesDrawOnlyTheTagsTheyChange()
{
    // The store fetches the quotes every minute and publishes each fetch; the prices move a
    // little, and a tag shows the change to a tenth of a per cent.
    QFETCH(int, kind);
    Rig &rig = newRig();
    rig.demo.service().setStoryInterval(std::chrono::hours(24));
    rig.refresh();
    const QHash<QString, Quote> first = rig.store.quotes();
    QVERIFY(!first.isEmpty());
    const QDateTime now = rig.clock.now();
    // A logo that lands draws every row again: the logos are all in (or refused) first.
    QList<FeedCompany> companies;
    for (const FeedItem &item : rig.store.items()) {
        if (!item.companies.isEmpty() && API::logoKey(item.companies.first())) {
            companies.append(item.companies.first());
            rig.store.logo(companies.last());
        }
    }
    QVERIFY(QTest::qWaitFor(
        [&] {
            return std::all_of(companies.cbegin(), companies.cend(),
                               [&](const FeedCompany &c) { return rig.store.logo(c).has_value(); });
        },
        5000));
    QCoreApplication::processEvents();

    QList<std::shared_ptr<RowBase>> rows;
    QList<std::shared_ptr<ViewTesting::PaintCount>> paints;
    for (const FeedItem &item : rig.store.items()) {
        if (!item.tickers().isEmpty() && first.contains(item.tickers().first()) &&
            rows.size() < 12) {
            rows.append(makeRow(Kind(kind), item, rig, now));
            paints.append(std::make_shared<ViewTesting::PaintCount>(rows.last().get()));
            QVERIFY(ViewTesting::showAtRest(rows.last().get()));
        }
    }
    QVERIFY(rows.size() >= 4);
    for (const auto &count : std::as_const(paints)) {
        count->reset();
    }

    const int fetches = rig.requests(u"api/quotes"_s).size();
    rig.clock.advance(FeedStore::QuotesEvery + 1s);
    rig.refresh();
    QVERIFY(rig.requests(u"api/quotes"_s).size() > fetches);
    ViewTesting::deliverPaints();

    int untouched = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        bool changed = false;
        for (const TickerTag *tag : rows[i]->tags()) {
            const double before = first.value(tag->ticker()).changePct;
            const double after = rig.store.quotes().value(tag->ticker()).changePct;
            changed |= TickerTag::changeText(before) != TickerTag::changeText(after);
            QCOMPARE(tag->accessibleName(), tag->ticker() + u' ' + TickerTag::changeText(after));
        }
        untouched += !changed;
        QVERIFY2((paints[i]->count() > 0) == changed, qPrintable(rows[i]->item().title));
        // The meta line only: the title, the summary and the logo are not drawn again.
        const QRect meta(0, 0, rows[i]->width(), rows[i]->timeBox().toAlignedRect().bottom() + 2);
        QVERIFY2((paints[i]->region() - meta).isEmpty(), qPrintable(rows[i]->item().title));
    }
    QVERIFY(untouched > 0);
}

void TestRows::accessibility()
{
    auto row = makeRow(Kind::Full, m_plain, *m_rig, m_now);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(row.get());
    QVERIFY(face);
    // An item of the story list, named by its company and headline, that a screen reader can
    // press.
    QCOMPARE(face->role(), QAccessible::ListItem);
    QVERIFY(!m_plain.companies.isEmpty());
    QCOMPARE(face->text(QAccessible::Name),
             *m_plain.companies.first().name + u" \u2014 "_s + m_plain.title);
    QVERIFY(face->actionInterface());
    QVERIFY(
        face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    const QString description = face->text(QAccessible::Description);
    QVERIFY(description.contains(row->timeText()));
    QVERIFY(description.startsWith(Source::of(m_plain).label));

    TickerTag *tag = row->tags().first();
    QAccessibleInterface *tagFace = QAccessible::queryAccessibleInterface(tag);
    QVERIFY(tagFace);
    QCOMPARE(tagFace->role(), QAccessible::Button);
    QVERIFY(tagFace->text(QAccessible::Name).startsWith(tag->ticker()));
    QCOMPARE(tagFace->text(QAccessible::Description), TickerTag::helpText(tag->ticker()));

    // The description follows the clock.
    row->setNow(m_now.addDays(2));
    QVERIFY(face->text(QAccessible::Description).contains(row->timeText()));
}

void TestRows::tagTooltipShowsTickerAsWritten_data()
{
    QTest::addColumn<QString>("ticker");
    QTest::newRow("plain") << u"ACME"_s;
    QTest::newRow("an image tag") << u"<img src=\"x.png\">"_s;
    QTest::newRow("bold and an entity") << u"<b>A&amp;B</b>"_s;
}

// A ticker from the service is shown in the tag's tooltip as the text it is, whatever markup it
// holds.
void TestRows::tagTooltipShowsTickerAsWritten()
{
    QFETCH(QString, ticker);
    TickerTag tag(ticker, std::nullopt, 11, nullptr);
    // As the tooltip shows it: rich text when it looks like rich text, else plain.
    const QString tip = tag.toolTip();
    QString shown = tip;
    if (Qt::mightBeRichText(tip)) {
        QTextDocument document;
        document.setHtml(tip);
        shown = document.toPlainText();
    }
    QCOMPARE(shown, TickerTag::helpText(ticker));
}

QTEST_MAIN(TestRows)
#include "tst_rows.moc"
