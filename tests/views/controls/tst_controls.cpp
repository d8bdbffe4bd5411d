// The small controls: chips, icon buttons, messages and their buttons. Their fills under the
// pointer, what they show for each combination of inputs, how they are reached from the
// keyboard and by assistive technology, and their pictures.

#include "ViewTesting.h"

#include "views/Message.h"
#include "views/controls/CapsuleButton.h"
#include "views/controls/Chip.h"
#include "views/controls/IconButton.h"
#include "views/look/Fonts.h"
#include "views/look/Theme.h"
#include "views/text/TextLabel.h"
#include "views/text/TextLine.h"

#include <QAccessible>
#include <QtTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A control of each kind that counts its presses.
std::unique_ptr<QAbstractButton> makeButton(const QString &kind, int *presses)
{
    // The button keeps this pointer, so the counter must outlive it: callers declare the counter
    // first, and it is then destroyed last.
    auto count = [presses] { ++*presses; };
    if (kind == u"chip"_s) {
        return std::make_unique<Chip>(u"Everything"_s, false, count);
    }
    if (kind == u"icon button"_s) {
        return std::make_unique<IconButton>(u"pin"_s, false,
                                            u"Float the feed over your other windows"_s, count);
    }
    // Whatever is neither a chip nor an icon button ends here, so a new kind needs its own branch
    // above.
    return std::make_unique<CapsuleButton>(u"Pick stocks"_s,
                                           CapsuleButton::plain(Fonts::sans(13, QFont::DemiBold),
                                                                Theme::onBrand(), Theme::brand(),
                                                                16, 8),
                                           count);
}

// Inside a capsule's left padding, on its middle line: only the fill is there.
QPointF fillPoint(const QWidget &widget, qreal paddingX)
{
    // For a chip with 12 points of padding this is x = 6, halfway to where the label begins. The
    // middle line is where the rounded end reaches furthest left.
    return QPointF(paddingX / 2, widget.height() / 2.0);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and a slot whose name ends in _data
// supplies the rows for the test of the same name. Each test builds its own controls, so no widget
// state passes from one to the next.
class TestControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the first test. The fonts have to be registered by then because size hints, line
    // breaks and pictures all depend on the faces in use.
    void initTestCase() { ViewTesting::useAppFonts(); }

    void keyboardActivates_data();
    void keyboardActivates();
    void accessibleNamesAndRoles_data();
    void accessibleNamesAndRoles();

    void chipFill_data();
    void chipFill();
    void chipFaceFollowsActive();

    void iconButtonFill_data();
    void iconButtonFill();
    void iconButtonSetters();
    void iconButtonSymbolIsCrisp_data();
    void iconButtonSymbolIsCrisp();

    void messageParts_data();
    void messageParts();
    void messageCentresItsStack();
    void messageActionRuns();
    void messageShowsTextAsWritten();
    void messageRenders();
};

// Three kinds times three keys make nine rows, with tags such as "chip, space". The key travels as
// an int to match its column and is cast back to Qt::Key in the test.
void TestControls::keyboardActivates_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("key");
    for (const QString &kind : {u"chip"_s, u"icon button"_s, u"capsule button"_s}) {
        for (const auto &[name, key] :
             {std::pair{"space", Qt::Key_Space}, std::pair{"return", Qt::Key_Return},
              std::pair{"enter", Qt::Key_Enter}}) {
            QTest::addRow("%s, %s", qPrintable(kind), name) << kind << int(key);
        }
    }
}

void TestControls::keyboardActivates()
{
    QFETCH(QString, kind);
    QFETCH(int, key);
    int presses = 0;
    const std::unique_ptr<QAbstractButton> button = makeButton(kind, &presses);
    // StrongFocus accepts focus from both the Tab key and a click, so the control can be reached
    // without a pointer.
    QCOMPARE(button->focusPolicy(), Qt::StrongFocus);
    // keyClick() sends a press and a release, so a count of exactly 1 also shows that the two
    // together run the action once, not twice.
    QTest::keyClick(button.get(), Qt::Key(key));
    QCOMPARE(presses, 1);
    // Other keys do nothing.
    QTest::keyClick(button.get(), Qt::Key_A);
    QCOMPARE(presses, 1);
    QTest::mouseClick(button.get(), Qt::LeftButton);
    QCOMPARE(presses, 2);
}

void TestControls::accessibleNamesAndRoles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("chip") << u"chip"_s << u"Everything"_s;
    // An icon button has no written label, so its help text is expected to serve as its name.
    QTest::newRow("icon button") << u"icon button"_s << u"Float the feed over your other windows"_s;
    QTest::newRow("capsule button") << u"capsule button"_s << u"Pick stocks"_s;
}

void TestControls::accessibleNamesAndRoles()
{
    QFETCH(QString, kind);
    int presses = 0;
    const std::unique_ptr<QAbstractButton> button = makeButton(kind, &presses);
    // The accessibility framework owns this interface, so the test must not delete it.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button.get());
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::Button);
    // QTEST fetches the "name" column itself and compares it with the value, which is why no
    // QFETCH for it appears above.
    QTEST(face->text(QAccessible::Name), "name");
}

// The row tags also name the saved pictures, so they must differ from those of the other tests
// that save, or one picture replaces another. Hovering changes the fill of an inactive chip alone;
// the text colour depends only on the active state.
void TestControls::chipFill_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("textColor");
    QTest::newRow("chip-active") << true << false << Theme::brand() << Theme::onBrand();
    QTest::newRow("chip-active-hover") << true << true << Theme::brand() << Theme::onBrand();
    QTest::newRow("chip") << false << false << Theme::secondary() << Theme::muted();
    QTest::newRow("chip-hover") << false << true << Theme::elevated() << Theme::muted();
}

void TestControls::chipFill()
{
    QFETCH(bool, active);
    QFETCH(bool, hovered);
    QFETCH(QColor, fill);
    Chip chip(u"Press releases"_s, active, [] {});
    // No layout holds the chip, so it has to be given its size by hand before its height is used
    // to find the fill point.
    chip.resize(chip.sizeHint());
    if (hovered) {
        ViewTesting::hover(&chip);
    }
    // The state and the reported fill are checked before the picture, so a failure shows whether
    // the choice of colour or the drawing of it went wrong.
    QCOMPARE(chip.isHovered(), hovered);
    QCOMPARE(chip.currentFill(), fill);
    QTEST(chip.look().textColor, "textColor");
    const QImage image = ViewTesting::render(&chip);
    ViewTesting::save(image, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, fillPoint(chip, 12)), fill));

    // Leaving gives the resting fill back.
    ViewTesting::hover(&chip, false);
    // In the rows without hover the leave event arrives with no enter before it, and must change
    // nothing.
    QCOMPARE(chip.currentFill(), active ? Theme::brand() : Theme::secondary());
}

void TestControls::chipFaceFollowsActive()
{
    Chip chip(u"Analysts"_s, false, [] {});
    QCOMPARE(chip.look().font, Fonts::sans(12.5, QFont::Medium));
    // Measured before the chip turns active, because the semibold face set further down may need
    // another width.
    const QSize resting = chip.sizeHint();
    // The label with 12 points left and right and 6 above and below.
    const TextLine label(u"Analysts"_s, Fonts::sans(12.5, QFont::Medium));
    // Text widths are fractional while a size hint is whole points, so the sum is rounded up: a
    // label 50.3 wide gives 74.3 and a hint of 75. Rounding down could cut off the end of the
    // text.
    QCOMPARE(resting.width(), int(std::ceil(label.width() + 24)));
    QCOMPARE(resting.height(), int(std::ceil(label.height() + 12)));

    // Turning active under the pointer: green at once, in the semibold face.
    ViewTesting::hover(&chip);
    // The pointer is still inside here, so this shows that the active fill takes precedence over
    // the hover fill.
    chip.setActive(true);
    QCOMPARE(chip.look().font, Fonts::sans(12.5, QFont::DemiBold));
    QCOMPARE(chip.currentFill(), Theme::brand());
    chip.setActive(false);
    // No leave event was sent, so the chip falls back to its hover fill, not to the resting one.
    QCOMPARE(chip.currentFill(), Theme::elevated());
}

void TestControls::iconButtonFill_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("symbolColor");
    QTest::newRow("iconbutton-pin")
        << u"pin"_s << false << false << Theme::secondary() << Theme::muted();
    QTest::newRow("iconbutton-pin-hover")
        << u"pin"_s << false << true << Theme::elevated() << Theme::muted();
    // Active rows use the filled pin as their symbol. As with the chip, the brand fill stays the
    // same under the pointer.
    QTest::newRow("iconbutton-pin-active")
        << u"pin.fill"_s << true << false << Theme::brand() << Theme::onBrand();
    QTest::newRow("iconbutton-pin-active-hover")
        << u"pin.fill"_s << true << true << Theme::brand() << Theme::onBrand();
}

void TestControls::iconButtonFill()
{
    QFETCH(QString, symbol);
    QFETCH(bool, active);
    QFETCH(bool, hovered);
    QFETCH(QColor, fill);
    QFETCH(QColor, symbolColor);
    IconButton button(symbol, active, u"Hide the floating feed"_s, [] {});
    button.resize(button.sizeHint());
    // The points probed below rely on this size. The centre is (14, 14), so (4, 14) lies 10 points
    // from it and inside the circle, while (0.5, 0.5) lies about 19 away, beyond the largest
    // radius of 14 that fits.
    QCOMPARE(button.size(), QSize(28, 28));
    if (hovered) {
        ViewTesting::hover(&button);
    }
    const QImage image = ViewTesting::render(&button);
    ViewTesting::save(image, QString::fromLatin1(QTest::currentDataTag()));
    // Inside the circle, left of the symbol.
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {4, 14}), fill));
    // Outside the circle, in a corner: the page.
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {0.5, 0.5}), Theme::bg()));
    // The symbol is drawn in its colour in the middle.
    QVERIFY(ViewTesting::inked(image, {8, 8, 12, 12}, fill, symbolColor));
}

void TestControls::iconButtonSetters()
{
    int presses = 0;
    IconButton button(u"pin"_s, false, u"Float the feed over your other windows"_s,
                      [&presses] { ++presses; });
    // One help string feeds both the tooltip and the accessible name, so a later setHelp() has to
    // change the two together.
    QCOMPARE(button.toolTip(), u"Float the feed over your other windows"_s);
    QCOMPARE(button.accessibleName(), u"Float the feed over your other windows"_s);

    button.setSymbol(u"pin.fill"_s);
    button.setActive(true);
    button.setHelp(u"Hide the floating feed"_s);
    QCOMPARE(button.symbol(), u"pin.fill"_s);
    QVERIFY(button.isActive());
    QCOMPARE(button.toolTip(), u"Hide the floating feed"_s);
    // Asked through the accessibility interface this time, the way a screen reader gets the name,
    // and not through the widget's property.
    QCOMPARE(QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Name),
             u"Hide the floating feed"_s);
    button.resize(button.sizeHint());
    // The fill is read from a fresh picture, which shows that setActive() reaches the drawing and
    // not just the stored flag.
    QVERIFY(ViewTesting::near(ViewTesting::pixel(ViewTesting::render(&button), {4, 14}),
                              Theme::brand()));
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(presses, 1);
}

// These are the ratios of the two offscreen screens. A row with any other ratio would end the run
// in placeOnScreen() unless a screen with it is configured.
void TestControls::iconButtonSymbolIsCrisp_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("iconbutton-pin-1x") << 1.0;
    QTest::newRow("iconbutton-pin-2x") << 2.0;
}

// The pin's stem is a straight vertical stroke, a little wider than a pixel at 1x (2 of the
// symbol's 24 units, the symbol 13 points high): drawn on whole pixels it is one column of full
// ink with faint edges; drawn half a pixel off, or resampled, it is two half-inked columns.
void TestControls::iconButtonSymbolIsCrisp()
{
    QFETCH(qreal, ratio);
    IconButton button(u"pin"_s, false, u"Float the feed over your other windows"_s, [] {});
    button.resize(button.sizeHint());
    const QImage image = ViewTesting::render(&button, ratio);
    ViewTesting::save(image, QString::fromLatin1(QTest::currentDataTag()));
    // render() has moved the button's window to the matching screen by now, so the widget itself
    // must report the ratio, not just the image.
    QCOMPARE(button.devicePixelRatioF(), ratio);
    QCOMPARE(image.size(), QSize(28, 28) * ratio);

    // Coverage is measured on the red channel between these two colours: red 24 counts as 0, red
    // 174 as 1, and red 99 as 75 / 150 = 0.5.
    const QColor fill(24, 25, 28);
    const QColor ink(174, 177, 182);
    // Rows through the middle of the stem, below the pin's head; columns around the centre.
    for (int y = int(17.5 * ratio); y < int(19.5 * ratio); ++y) {
        qreal fullest = 0;
        QStringList profile;
        for (int x = int(9 * ratio); x < int(19 * ratio); ++x) {
            const qreal coverage =
                qreal(image.pixelColor(x, y).red() - fill.red()) / (ink.red() - fill.red());
            profile.append(QString::number(coverage, 'f', 2));
            fullest = std::max(fullest, coverage);
            // The stem is 2 / 24 of 13 points, about 1.08 pixels at 1x: one full column and
            // roughly 0.04 on each side, well clear of the forbidden middle range. A stem shifted
            // by half a pixel gives two columns near 0.5 and fails.
            QVERIFY2(coverage < 0.25 || coverage > 0.75,
                     qPrintable(u"half-inked column %1 in row %2: "_s.arg(x).arg(y) +
                                profile.join(u' ')));
        }
        // A row with no stem at all would pass the check above, since each coverage would be near
        // 0; this one demands a nearly full column.
        QVERIFY2(fullest > 0.9, qPrintable(profile.join(u' ')));
    }
}

// The text label depends on the text alone, while the button needs both a label and something to
// run. The rows leave out each half in turn to show that neither is enough alone.
void TestControls::messageParts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("action");
    QTest::addColumn<bool>("withOnAction");
    QTest::addColumn<bool>("showsText");
    QTest::addColumn<bool>("showsButton");
    const std::optional<QString> pick = u"Pick stocks"_s;
    const std::optional<QString> none;
    QTest::newRow("title alone") << QString() << none << false << false << false;
    QTest::newRow("text") << u"Server error"_s << none << false << true << false;
    QTest::newRow("label without action") << u"Follow a few"_s << pick << false << true << false;
    QTest::newRow("action without label") << u"Follow a few"_s << none << true << true << false;
    QTest::newRow("label and action") << u"Follow a few"_s << pick << true << true << true;
    QTest::newRow("label and action, no text") << QString() << pick << true << false << true;
}

void TestControls::messageParts()
{
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, action);
    QFETCH(bool, withOnAction);
    QFETCH(bool, showsText);
    QFETCH(bool, showsButton);
    // An empty std::function stands for a missing action, which differs from a function that does
    // nothing.
    Message message(u"No stocks yet"_s, text, action,
                    withOnAction ? std::function<void()>([] {}) : std::function<void()>());
    QCOMPARE(message.titleLabel()->text(), u"No stocks yet"_s);
    QCOMPARE(message.titleLabel()->font(), Fonts::display(16, QFont::DemiBold));
    QCOMPARE(message.titleLabel()->color(), QColor(246, 247, 248));
    // textLabel() gives null when there is no text, so its contents are looked at only in the rows
    // that expect one.
    QCOMPARE(message.textLabel() != nullptr, showsText);
    // Counting the children as well shows that an unwanted label is not created at all, rather
    // than created and hidden. The title accounts for the first one.
    QCOMPARE(message.findChildren<TextLabel *>().size(), showsText ? 2 : 1);
    if (showsText) {
        QCOMPARE(message.textLabel()->text(), text);
        QCOMPARE(message.textLabel()->font(), Fonts::sans(12.5, QFont::Normal));
        QCOMPARE(message.textLabel()->color(), QColor(174, 177, 182));
    }
    QCOMPARE(message.actionButton() != nullptr, showsButton);
    QCOMPARE(message.findChildren<QAbstractButton *>().size(), showsButton ? 1 : 0);
    if (showsButton) {
        // Dereferencing the optional is fine here because the rows that expect a button are those
        // that carry a label.
        QCOMPARE(message.actionButton()->text(), *action);
    }
}

void TestControls::messageCentresItsStack()
{
    Message message(u"Loading..."_s, QString(), std::nullopt, {});
    QCOMPARE(message.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(message.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    message.resize(420, 500);
    // The picture is thrown away: rendering activates the layout, and the geometry read below
    // means nothing before that.
    ViewTesting::render(&message);
    const QRect title = message.titleLabel()->geometry();
    // Geometry is in whole points, so an odd amount of spare height can put the centre one point
    // off.
    QVERIFY(std::abs(title.center().y() - 250) <= 1);
    QCOMPARE(title.left(), 28);
    // QRect::right() is the last column inside, left + width - 1. With a margin of 28 in a width
    // of 420 that is 391.
    QCOMPARE(title.right(), 420 - 1 - 28);

    // The button sits 8 + 6 points under the text line, centred.
    Message withAction(u"No stocks yet"_s, u"Follow a few and their news shows up here."_s,
                       u"Pick stocks"_s, [] {});
    withAction.resize(420, 500);
    ViewTesting::render(&withAction);
    const QRect text = withAction.textLabel()->geometry();
    const QRect button = withAction.actionButton()->geometry();
    // bottom() is the last row inside the text, hence the extra 1: text ending at row 99 and a
    // button starting at row 114 leave 14 free rows.
    QCOMPARE(button.top() - text.bottom() - 1, 8 + 6);
    QVERIFY(std::abs(button.center().x() - 210) <= 1);
    const int top = withAction.titleLabel()->geometry().top();
    // The space above the title must equal the space below the button, so the stack is centred as
    // a whole. If the title starts at 200, the button's last row is 299.
    QVERIFY(std::abs(top - (500 - 1 - button.bottom())) <= 1);
}

void TestControls::messageActionRuns()
{
    int presses = 0;
    Message message(u"No stocks yet"_s, u"Follow a few"_s, u"Pick stocks"_s,
                    [&presses] { ++presses; });
    QTest::mouseClick(message.actionButton(), Qt::LeftButton);
    QCOMPARE(presses, 1);
    // The second press comes from the keyboard, so both ways of activating the button must reach
    // the same function.
    QTest::keyClick(message.actionButton(), Qt::Key_Return);
    QCOMPARE(presses, 2);
}

void TestControls::messageShowsTextAsWritten()
{
    // An error text from the service is shown unchanged, markup and all; a long one wraps to
    // lines centred in the message.
    const QString error = u"<b>Bad gateway</b> & co"_s;
    Message message(u"Can't load the feed"_s, error, std::nullopt, {});
    message.resize(420, 360);
    ViewTesting::render(&message);
    QCOMPARE(message.textLabel()->text(), error);
    // A single line equal to the input shows that the tags and the ampersand were neither
    // interpreted nor escaped.
    QCOMPARE(message.textLabel()->lines(), QStringList{error});

    const QString longer = u"Can't reach Morvantide. Check your connection and try again in a "
                           "minute or two, or look at the status page."_s;
    Message wrapped(u"Can't load the feed"_s, longer, std::nullopt, {});
    wrapped.resize(300, 360);
    const QImage image = ViewTesting::render(&wrapped);
    const QStringList lines = wrapped.textLabel()->lines();
    QVERIFY(lines.size() > 1);
    // Wrapping may drop only the space at each break, so joining the lines with single spaces must
    // give the sentence back.
    QCOMPARE(lines.join(u' '), longer);
    // The label is 300 - 56 = 244 points wide, and its height must be just what the wrapped text
    // needs at that width.
    QCOMPARE(wrapped.textLabel()->height(), wrapped.textLabel()->heightForWidth(300 - 2 * 28));
    // Centred: nothing is drawn left of the last line's centred start.
    const QRect label = wrapped.textLabel()->geometry();
    const QFont font = Fonts::sans(12.5, QFont::Normal);
    const qreal lineHeight = TextLine::height(font);
    const qreal lastWidth = TextLine(lines.last(), font).width();
    // Half the free width lies on each side of a centred line: in a label 244 wide, a last line of
    // 100 starts at 72.
    const qreal indent = (label.width() - lastWidth) / 2;
    // The strip checked next is 2 points narrower than the indent; with a nearly full last line it
    // would be too thin to prove anything.
    QVERIFY(indent > 4);
    // The strip covers the last line's row from the label's left edge to 2 points before the text,
    // so that soft glyph edges do not count as ink.
    const QRectF before(label.left(), label.top() + (lines.size() - 1) * lineHeight, indent - 2,
                        lineHeight);
    // The threshold is lower than the default 0.6, so even faint strokes in the empty strip are
    // noticed.
    QVERIFY(!ViewTesting::inked(image, before, Theme::bg(), Theme::muted(), 0.3));
    // The same strip moved right by the indent covers the beginning of the line and must show ink,
    // which proves that the check above looked at the right row.
    QVERIFY(
        ViewTesting::inked(image, before.translated(indent, 0), Theme::bg(), Theme::muted(), 0.3));
}

void TestControls::messageRenders()
{
    const struct
    {
        const char *name;
        QString title;
        QString text;
        std::optional<QString> action;
    } cases[] = {
        {"message-action", u"No stocks yet"_s,
         u"Follow a few on morvantide.test and their news shows up here."_s, u"Pick stocks"_s},
        {"message-error", u"Can't load the feed"_s,
         u"Can't reach Morvantide. Check your connection."_s, std::nullopt},
        {"message-title", u"Nothing here yet"_s, QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        // Each case gets an action to run, but only the first has a label for it, so the other two
        // show no button.
        Message message(c.title, c.text, c.action, [] {});
        message.resize(420, 360);
        const QImage image = ViewTesting::render(&message);
        ViewTesting::save(image, QString::fromLatin1(c.name));
        // The point (2, 2) lies within the 28-point side margin, where no part of the stack can
        // reach.
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {2, 2}), Theme::bg()));
        if (CapsuleButton *button = message.actionButton()) {
            // geometry() is relative to the button's parent, so it serves as a position in the
            // picture as long as the button sits directly in the message.
            const QRect box = button->geometry();
            // Half of the 16-point padding keeps the point clear of the label, and the added 0.5
            // moves it from the edge of the middle row to its centre.
            QVERIFY(ViewTesting::near(
                ViewTesting::pixel(image, {box.left() + 16 / 2.0, box.center().y() + 0.5}),
                Theme::brand()));
        }
    }
}

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
