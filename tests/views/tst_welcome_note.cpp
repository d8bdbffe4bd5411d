// The welcome note: its texts, its two layouts measured against the design's numbers, "Got it"
// retiring it for good (through a real settings file read again as after a restart), the login
// switch, and its pictures.

#include "StandInLoginItem.h"
#include "ViewTesting.h"

#include "views/SharedChoices.h"
#include "views/WelcomeNote.h"
#include "views/controls/CapsuleButton.h"
#include "views/controls/HotkeyLabel.h"
#include "views/controls/Toggle.h"
#include "views/look/Fonts.h"
#include "views/look/Theme.h"
#include "views/text/Paragraph.h"

#include "feed/Prefs.h"

#include <QAccessible>
#include <QPointer>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The popup is 420 points wide, the floating panel 340 when first shown.
constexpr int PopupWidth = 420;
constexpr int PanelWidth = 340;

// A note at the top of a host as wide as the popup or the panel, laid out as the feed view
// hosts it.
struct HostedNote
{
    HostedNote(bool compact, LoginItem *login, int width)
        : note(new WelcomeNote(compact, login, &host))
    {
        auto *stack = new QVBoxLayout(&host);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        stack->addWidget(note);
        stack->addStretch(1);
        host.resize(width, 600);
        ViewTesting::render(&host);
    }

    QWidget host;
    WelcomeNote *note;
};

// Where a child sits in the note's coordinates.
QRect placeOf(const QWidget *child, const WelcomeNote &note)
{
    return QRect(child->mapTo(&note, QPoint(0, 0)), child->size());
}

} // namespace

class TestWelcomeNote : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ViewTesting::useAppFonts();
        // As most users meet it: a tray shows the icon.
        SharedChoices::instance()->setIconShown(true);
    }

    void texts();
    void layout_data();
    void layout();
    void textWrapsAndIsNeverCut();
    void gotItRunsDone();
    void gotItNeverComesBack();
    void loginSwitch_data();
    void loginSwitch();
    void loginSwitchForAssistiveTechnology();
    void noteReadForAssistiveTechnology();
    void renders();
};

void TestWelcomeNote::texts()
{
    const auto trayAgain = qScopeGuard([] { SharedChoices::instance()->setIconShown(true); });
    StandInLoginItem login;
    WelcomeNote note(false, &login);
    QCOMPARE(note.titleLabel()->text(), u"Morvantide lives in your system tray"_s);
    QCOMPARE(
        note.textLabel()->text(),
        u"Click the bolt in your system tray, or press Ctrl+Alt+Space in any app. Pin it to keep "
        "a small feed on screen."_s);
    QCOMPARE(note.doneButton()->text(), u"Got it"_s);
    QCOMPARE(note.loginSwitch()->text(), u"Open Morvantide when my computer starts"_s);

    // The desktop names another trigger the user chose there, after the note is built.
    HotkeyLabel::instance()->setDescription(u"Super+F12"_s);
    QCOMPARE(note.textLabel()->text(),
             u"Click the bolt in your system tray, or press Super+F12 in any app. Pin it to keep "
             "a small feed on screen."_s);
    HotkeyLabel::instance()->setDescription({});
    QCOMPARE(
        note.textLabel()->text(),
        u"Click the bolt in your system tray, or press Ctrl+Alt+Space in any app. Pin it to keep "
        "a small feed on screen."_s);

    // No combination works from any application: the note names the command to bind instead,
    // and never breaks a line inside it (in the popup's column and the panel's narrower one).
    HotkeyLabel::instance()->setAvailable(false);
    QString shown = note.textLabel()->text();
    // The marks that hold the command together show nothing.
    shown.remove(QChar(0x2060)).replace(QChar(0x00A0), u' ');
    QCOMPARE(shown, u"Click the bolt in your system tray, or bind morvantide --toggle to a key in "
                    "your desktop's settings. Pin it to keep a small feed on screen."_s);
    for (const int width : {PopupWidth, PanelWidth}) {
        WelcomeNote sized(width == PanelWidth, &login);
        sized.setFixedWidth(width);
        sized.adjustSize();
        int holding = 0;
        for (QString line : sized.textLabel()->lines()) {
            line.remove(QChar(0x2060)).replace(QChar(0x00A0), u' ');
            holding += line.contains(u"morvantide --toggle"_s) ? 1 : 0;
            QVERIFY2(line.contains(u"morvantide --toggle"_s) ||
                         (!line.contains(u"morvantide"_s) && !line.contains(u"toggle"_s)),
                     qPrintable(line));
        }
        QCOMPARE(holding, 1);
    }

    // No tray shows the icon (none on this desktop, or it went): the note promises no bolt.
    SharedChoices::instance()->setIconShown(false);
    QCOMPARE(note.titleLabel()->text(), u"Morvantide floats on your screen"_s);
    shown = note.textLabel()->text();
    shown.remove(QChar(0x2060)).replace(QChar(0x00A0), u' ');
    QCOMPARE(shown, u"Bind morvantide --toggle to a key in your desktop's settings to show or "
                    "hide it from any app."_s);
    HotkeyLabel::instance()->setAvailable(true);
    QCOMPARE(note.textLabel()->text(), u"Press Ctrl+Alt+Space in any app to show or hide it."_s);
    SharedChoices::instance()->setIconShown(true);
    QCOMPARE(note.titleLabel()->text(), u"Morvantide lives in your system tray"_s);
}

void TestWelcomeNote::layout_data()
{
    QTest::addColumn<bool>("compact");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("padding");
    QTest::addColumn<qreal>("titleSize");
    QTest::addColumn<qreal>("textSize");
    QTest::newRow("popup") << false << PopupWidth << 14 << 13.0 << 12.0;
    QTest::newRow("floating panel") << true << PanelWidth << 10 << 12.0 << 11.0;
}

void TestWelcomeNote::layout()
{
    QFETCH(bool, compact);
    QFETCH(int, width);
    QFETCH(int, padding);
    QFETCH(qreal, titleSize);
    QFETCH(qreal, textSize);
    StandInLoginItem login;
    HostedNote hosted(compact, &login, width);
    WelcomeNote &note = *hosted.note;
    QCOMPARE(note.isCompact(), compact);

    QCOMPARE(note.titleLabel()->font(), Fonts::sans(titleSize, QFont::DemiBold));
    QCOMPARE(note.titleLabel()->color(), Theme::text());
    QCOMPARE(note.textLabel()->font(), Fonts::sans(textSize, QFont::Normal));
    QCOMPARE(note.textLabel()->color(), Theme::muted());
    QCOMPARE(note.doneButton()->look().font, Fonts::sans(12, QFont::DemiBold));
    QCOMPARE(note.doneButton()->look().textColor, Theme::brand());
    QCOMPARE(note.loginSwitch()->font(), Fonts::sans(12, QFont::Medium));

    // The badge in the top-left corner, inside the padding; the text column 10 points after
    // it; the button at the top right.
    const QRect badge = placeOf(note.badge(), note);
    QCOMPARE(badge, QRect(padding, padding, 26, 26));
    const QRect title = placeOf(note.titleLabel(), note);
    const QRect text = placeOf(note.textLabel(), note);
    QCOMPARE(title.left(), padding + 26 + 10);
    QCOMPARE(title.top(), padding);
    QCOMPARE(text.left(), title.left());
    QCOMPARE(text.top() - title.bottom() - 1, 3);
    const QRect button = placeOf(note.doneButton(), note);
    QCOMPARE(button.top(), padding);
    QCOMPARE(button.right(), width - 1 - padding);
    QVERIFY(button.left() - text.right() - 1 >= 10);

    // The switch lines up with the text column, 10 points under the first row, and the
    // padding closes the note under it.
    const QRect toggle = placeOf(note.loginSwitch(), note);
    QCOMPARE(toggle.left(), padding + 36);
    QCOMPARE(toggle.top() - std::max(text.bottom(), badge.bottom()) - 1, 10);
    QCOMPARE(note.height() - 1 - toggle.bottom(), padding);

    const QImage image = ViewTesting::render(&note);
    // The surface fills the note, the hairline runs along its bottom edge, full width.
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {1, 1}), Theme::surface()));
    const QColor line = ViewTesting::over(Theme::hairline(), Theme::surface());
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {0.5, note.height() - 0.5}), line));
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {width - 0.5, note.height() - 0.5}), line));
    QVERIFY(
        ViewTesting::near(ViewTesting::pixel(image, {1, note.height() - 1.5}), Theme::surface()));
    // The badge: an accent disc with the bolt in brand green in its middle.
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {padding + 4.0, padding + 13.0}),
                              Theme::accent()));
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {padding + 0.5, padding + 0.5}),
                              Theme::surface()));
    QVERIFY(ViewTesting::inked(image, QRectF(padding + 8, padding + 8, 10, 10), Theme::accent(),
                               Theme::brand()));
}

void TestWelcomeNote::textWrapsAndIsNeverCut()
{
    // The popup, the floating panel as first shown and at its narrowest.
    StandInLoginItem login;
    for (const int width : {PopupWidth, PanelWidth, 260}) {
        const QByteArray where = QByteArray::number(width);
        HostedNote hosted(width != PopupWidth, &login, width);
        WelcomeNote &note = *hosted.note;
        QCOMPARE(note.width(), width);
        Paragraph *text = note.textLabel();
        // More than one line, every word of them shown, and the label as tall as its lines.
        QVERIFY2(text->lines().size() >= 2, where);
        for (Paragraph *label : {note.titleLabel(), text}) {
            QCOMPARE(label->lines().join(u' '), label->text());
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), where);
            QVERIFY2(label->geometry().right() < note.doneButton()->geometry().left(), where);
        }
        // The switch and its label stay inside the note's padding; the label wraps when
        // the line is too short for it.
        Toggle *toggle = note.loginSwitch();
        QVERIFY2(toggle->geometry().right() <= width - 1 - (width == PopupWidth ? 14 : 10), where);
        QVERIFY2(toggle->trackRect().right() <= toggle->width(), where);
        QVERIFY2(toggle->height() >= toggle->heightForWidth(toggle->width()), where);
    }
}

void TestWelcomeNote::gotItRunsDone()
{
    StandInLoginItem login;
    WelcomeNote note(false, &login);
    QSignalSpy done(&note, &WelcomeNote::done);
    QTest::mouseClick(note.doneButton(), Qt::LeftButton);
    QCOMPARE(done.count(), 1);
    QTest::keyClick(note.doneButton(), Qt::Key_Return);
    QCOMPARE(done.count(), 2);
}

void TestWelcomeNote::gotItNeverComesBack()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"prefs.ini"_s);
    StandInLoginItem login;

    // First run: the note shows; a run that ends without "Got it" does not retire it.
    {
        QSettings settings(file, QSettings::IniFormat);
        QWidget host;
        std::unique_ptr<WelcomeNote> note(
            WelcomeNote::unlessWelcomed(&settings, false, &login, &host));
        QVERIFY(note);
    }
    {
        QSettings settings(file, QSettings::IniFormat);
        QVERIFY(!settings.contains(u"welcomed"_s));
        QWidget host;
        auto *stack = new QVBoxLayout(&host);
        QPointer<WelcomeNote> note = WelcomeNote::unlessWelcomed(&settings, true, &login, &host);
        QVERIFY(note);
        QVERIFY(note->isCompact());
        stack->addWidget(note);
        QTest::mouseClick(note->doneButton(), Qt::LeftButton);
        QVERIFY(Prefs::welcomed(settings));
        // The note leaves its host.
        QTRY_VERIFY(note.isNull());
        QCOMPARE(stack->count(), 0);
    }
    // After a restart it does not come back.
    QSettings reopened(file, QSettings::IniFormat);
    QCOMPARE(reopened.value(u"welcomed"_s).toString(), u"true"_s);
    QWidget host;
    QCOMPARE(WelcomeNote::unlessWelcomed(&reopened, false, &login, &host), nullptr);
    QCOMPARE(WelcomeNote::unlessWelcomed(&reopened, true, &login, &host), nullptr);
}

void TestWelcomeNote::loginSwitch_data()
{
    QTest::addColumn<bool>("registered"); // before the note is built
    QTest::addColumn<bool>("refuses");
    QTest::addColumn<bool>("shownAfterFlip");
    QTest::newRow("off, turned on") << false << false << true;
    QTest::newRow("off, the system refuses") << false << true << false;
    QTest::newRow("registered before, turned off") << true << false << false;
}

void TestWelcomeNote::loginSwitch()
{
    QFETCH(bool, registered);
    QFETCH(bool, refuses);
    QFETCH(bool, shownAfterFlip);
    StandInLoginItem login(registered, refuses);
    HostedNote hosted(false, &login, PopupWidth);
    WelcomeNote &note = *hosted.note;
    Toggle *toggle = note.loginSwitch();
    QCOMPARE(toggle->isOn(), registered);
    QVERIFY(login.asked().isEmpty());

    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(login.asked(), QList<bool>{!registered});
    QCOMPARE(toggle->isOn(), shownAfterFlip);
    QCOMPARE(login.isEnabled(), shownAfterFlip);

    const QImage image = ViewTesting::render(&note);
    const QRectF track = toggle->trackRect().translated(placeOf(toggle, note).topLeft());
    // Left of the knob when on, right of it when off: only the track's fill is there.
    const QPointF fillPoint = shownAfterFlip ? QPointF(track.left() + 4, track.center().y())
                                             : QPointF(track.right() - 4, track.center().y());
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, fillPoint),
                              shownAfterFlip ? Theme::brand() : Theme::borderStrong()));

    // The keyboard flips it too, with the same answer from the system.
    QTest::keyClick(toggle, Qt::Key_Space);
    QCOMPARE(login.asked().size(), 2);
    QCOMPARE(toggle->isOn(), login.isEnabled());
}

void TestWelcomeNote::loginSwitchForAssistiveTechnology()
{
    StandInLoginItem login(true);
    WelcomeNote note(false, &login);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(note.loginSwitch());
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::CheckBox);
    QCOMPARE(face->text(QAccessible::Name), u"Open Morvantide when my computer starts"_s);
    QVERIFY(face->state().checked);
}

// A screen reader reads a button's description, not the text drawn beside it: the note's text
// describes "Got it" and the note itself, also once the desktop names another trigger.
void TestWelcomeNote::noteReadForAssistiveTechnology()
{
    StandInLoginItem login;
    WelcomeNote note(false, &login);
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(note.doneButton());
    QAccessibleInterface *group = QAccessible::queryAccessibleInterface(&note);
    QVERIFY(button && group);
    QCOMPARE(group->role(), QAccessible::Grouping);
    QCOMPARE(group->text(QAccessible::Name), note.titleLabel()->text());
    const auto said = [&] {
        return note.titleLabel()->text() + u". "_s + note.textLabel()->text();
    };
    QCOMPARE(button->text(QAccessible::Description), said());
    QCOMPARE(group->text(QAccessible::Description), said());
    HotkeyLabel::instance()->setDescription(u"Super+F12"_s);
    const auto reset = qScopeGuard([] { HotkeyLabel::instance()->setDescription({}); });
    QVERIFY(button->text(QAccessible::Description).contains(u"Super+F12"_s));
    QCOMPARE(button->text(QAccessible::Description), said());
}

void TestWelcomeNote::renders()
{
    StandInLoginItem off;
    StandInLoginItem on(true);
    const struct
    {
        const char *name;
        bool compact;
        int width;
        LoginItem *login;
        qreal ratio;
    } cases[] = {
        {"welcome-note", false, PopupWidth, &off, 2.0},
        {"welcome-note-compact", true, PanelWidth, &on, 2.0},
        {"welcome-note-1x", false, PopupWidth, &off, 1.0},
    };
    for (const auto &c : cases) {
        HostedNote hosted(c.compact, c.login, c.width);
        WelcomeNote &note = *hosted.note;
        const QImage image = ViewTesting::render(&note, c.ratio);
        QCOMPARE(image.size(), note.size() * c.ratio);
        ViewTesting::save(image, QString::fromLatin1(c.name));
        // "Got it" is written in brand green.
        QVERIFY(ViewTesting::inked(image, QRectF(placeOf(note.doneButton(), note)),
                                   Theme::surface(), Theme::brand()));
    }
}

QTEST_MAIN(TestWelcomeNote)
#include "tst_welcome_note.moc"
