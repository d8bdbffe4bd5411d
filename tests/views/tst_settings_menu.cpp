// The settings menu with a real feed store over the demo service (loopback HTTP, manual clock):
// its entries signed out and signed in, before and after the account answers, what each entry
// does to the store, the session, the preferences (read back from the settings file) and the
// floating panel, the round button that opens it, and pictures of it open.
//
// Two pieces are stand-ins, because the real ones are other parts of the program still being
// built: the floating panel's controller (a later part of the desktop shell implements the
// same interface) and the login item (the shell's autostart entry, tested on its own). The
// browser is the project's stand-in that records what it is asked to open; no real browser can
// run here.

#include "Lifelong.h"
#include "StandInLoginItem.h"
#include "ViewTesting.h"

#include "views/PanelSwitch.h"
#include "views/SettingsMenu.h"
#include "views/WelcomeNote.h"
#include "views/controls/CapsuleButton.h"
#include "views/controls/HotkeyLabel.h"
#include "views/controls/Toggle.h"
#include "views/look/Theme.h"

#include "feed/Prefs.h"
#include "service/Config.h"

#include "StandInBrowser.h"
#include "StoreRig.h"

#include <QAccessible>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString ReaderEmail = u"reader@morvantide.test"_s;

// The floating panel as the menu sees it; the desktop shell's panel controller comes later.
class StandInOverlay : public PanelSwitch
{
public:
    bool isVisible() const override { return m_visible; }
    bool isFolded() const override { return false; }
    void show() override { setVisible(true); }
    void hide() override { setVisible(false); }
    void toggleFold() override {}

    void setVisible(bool visible)
    {
        if (visible != m_visible) {
            m_visible = visible;
            Q_EMIT visibleChanged();
        }
    }

private:
    bool m_visible = false;
};

// A store over the demo service, signed out, its alerts going nowhere (a bus that is not
// connected); a browser that records the pages it is asked to open.
struct Rig : StoreRig
{
    explicit Rig(StoreLaunch launch = {})
        : StoreRig(QDBusConnection(u"morvantide-no-bus"_s), std::move(launch))
    {
        QTRY_VERIFY(loaded());
        browser.setWalks(false);
    }

    // Signs in as a reader whose account has this plan (none: the service sends null).
    void signInWithPlan(const std::optional<QString> &plan)
    {
        const DemoAccount account{ReaderEmail, plan.value_or(QString()), false, {}};
        session.set(Tokens{demo.signInToken(account), u"refresh"_s, clock.now().addDays(1),
                           std::nullopt, ReaderEmail});
    }

    void loadAccount() { QCoro::waitFor(store.loadAccount()); }

    bool askedForFeedSignedOut() const
    {
        for (const DemoRequest &request :
             const_cast<TestDemoService &>(demo).service().requests()) {
            if (request.path.startsWith(u"api/feed"_s) && !request.bearerToken()) {
                return true;
            }
        }
        return false;
    }

    StandInBrowser browser{&network};
};

// Like the application's, a store lives to the end of the process: its requests may still be
// running when a test ends.
Rig &newRig()
{
    return lifelong<Rig>();
}

// The entries as the user sees them: their texts, "—" for a divider, "›" after a submenu.
QStringList shownEntries(const QMenu *menu)
{
    QStringList shown;
    for (const QAction *action : menu->actions()) {
        if (!action->isVisible()) {
            continue;
        }
        if (action->isSeparator()) {
            shown.append(u"—"_s);
        } else if (action->menu()) {
            shown.append(action->text() + u" ›"_s);
        } else {
            shown.append(action->text());
        }
    }
    return shown;
}

QAction *entry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->isVisible() && !action->isSeparator() && action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Opens the menu with its button, if it is not open, as the user does.
void open(SettingsMenu &button)
{
    if (!button.menu()->isVisible()) {
        QTest::mouseClick(&button, Qt::LeftButton);
    }
    QTRY_VERIFY(button.menu()->isVisible());
}

// Chooses an entry with the pointer: opens the menu, then each submenu on the way.
void choose(SettingsMenu &button, const QStringList &path)
{
    open(button);
    QMenu *menu = button.menu();
    for (const QString &text : path) {
        QAction *action = entry(menu, text);
        QVERIFY2(action, qPrintable(text));
        QVERIFY2(action->isEnabled(), qPrintable(text));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        if (action->menu()) {
            menu = action->menu();
            QTRY_VERIFY(menu->isVisible());
        }
    }
}

void choose(SettingsMenu &button, const QString &text)
{
    choose(button, QStringList{text});
}

// The opacity choices that are marked.
QStringList marked(const QMenu *menu)
{
    QStringList found;
    const QMenu *choices = entry(menu, u"Floating feed opacity"_s)->menu();
    for (const QAction *action : choices->actions()) {
        if (action->isChecked()) {
            found.append(action->text());
        }
    }
    return found;
}

QStringList withoutAccount(bool signedIn)
{
    return {u"Open the feed from any app: Ctrl+Alt+Space"_s,
            u"—"_s,
            u"Alert me about my stocks"_s,
            u"Open when my computer starts"_s,
            u"Show the floating feed"_s,
            u"Floating feed opacity ›"_s,
            u"—"_s,
            u"Check for updates"_s,
            u"Version "_s + Config::version(),
            u"—"_s,
            u"Open "_s + Config::siteDisplayHost(),
            u"Manage my stocks"_s,
            signedIn ? u"Sign out"_s : u"Sign in"_s,
            u"—"_s,
            u"Quit Morvantide"_s};
}

} // namespace

class TestSettingsMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ViewTesting::useAppFonts(); }

    void planText_data();
    void planText();
    void entries_data();
    void entries();
    void signIn();
    void signOut();
    void signInNotKept();
    void hotkeyLabelFollowsTheDesktop();
    void opacity_data();
    void opacity();
    void alertSwitch();
    void loginSwitch_data();
    void loginSwitch();
    void windowsAgree();
    void floatingFeedSwitch();
    void floatingFeedSwitchWithoutPanel();
    void sitePages();
    void updateCheck();
    void button();
    void renders();
    // Last: it ends the application's event loop.
    void quit();
};

void TestSettingsMenu::planText_data()
{
    QTest::addColumn<std::optional<QString>>("plan");
    QTest::addColumn<std::optional<QString>>("text");
    const std::optional<QString> none;
    QTest::newRow("pro") << std::optional(u"pro"_s) << std::optional(u"Pro plan"_s);
    QTest::newRow("free") << std::optional(u"free"_s) << std::optional(u"Free plan"_s);
    QTest::newRow("capitals, two words")
        << std::optional(u"PRO TEAM"_s) << std::optional(u"Pro Team plan"_s);
    QTest::newRow("mixed case, two spaces")
        << std::optional(u"pRo  plUS"_s) << std::optional(u"Pro  Plus plan"_s);
    // The same in every locale (a Turkish dotted capital I would be wrong).
    QTest::newRow("institutional")
        << std::optional(u"institutional"_s) << std::optional(u"Institutional plan"_s);
    QTest::newRow("accented") << std::optional(u"éLITE"_s) << std::optional(u"Élite plan"_s);
    QTest::newRow("no plan") << none << none;
    QTest::newRow("empty") << std::optional(QString()) << none;
}

void TestSettingsMenu::planText()
{
    QFETCH(std::optional<QString>, plan);
    QTEST(SettingsMenu::planText(plan), "text");
}

void TestSettingsMenu::entries_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<std::optional<QString>>("plan");
    QTest::addColumn<bool>("accountLoads");
    QTest::addColumn<QStringList>("account"); // the entries above the hotkey reminder

    const std::optional<QString> none;
    QTest::newRow("signed out") << false << none << false << QStringList();
    QTest::newRow("signed in, account not loaded yet")
        << true << std::optional(u"free"_s) << false << QStringList{ReaderEmail, u"—"_s};
    QTest::newRow("signed in, free plan") << true << std::optional(u"free"_s) << true
                                          << QStringList{ReaderEmail, u"Free plan"_s, u"—"_s};
    QTest::newRow("signed in, plan in capitals")
        << true << std::optional(u"PRO team"_s) << true
        << QStringList{ReaderEmail, u"Pro Team plan"_s, u"—"_s};
    QTest::newRow("signed in, no plan") << true << none << true << QStringList{ReaderEmail, u"—"_s};
}

void TestSettingsMenu::entries()
{
    QFETCH(bool, signedIn);
    QFETCH(std::optional<QString>, plan);
    QFETCH(bool, accountLoads);
    QFETCH(QStringList, account);
    Rig &rig = newRig();
    StandInLoginItem login;
    StandInOverlay overlay;
    SettingsMenu button(&rig.store, &overlay, &login, &rig.browser, &rig.settings);
    if (signedIn) {
        rig.signInWithPlan(plan);
    }
    open(button);
    // The account answers while the menu is open: its plan shows at once.
    if (accountLoads) {
        rig.loadAccount();
        QVERIFY(rig.session.me());
    }
    const QStringList expected = account + withoutAccount(signedIn);
    QCOMPARE(shownEntries(button.menu()), expected);

    // Informational entries cannot be chosen; every other can.
    const QSet<QString> informational{ReaderEmail, u"Free plan"_s, u"Pro Team plan"_s,
                                      u"Open the feed from any app: Ctrl+Alt+Space"_s,
                                      u"Version "_s + Config::version()};
    for (const QAction *action : button.menu()->actions()) {
        if (action->isVisible() && !action->isSeparator()) {
            QVERIFY2(action->isEnabled() != informational.contains(action->text()),
                     qPrintable(action->text()));
        }
    }

    // Closed and opened again: the same.
    button.menu()->close();
    open(button);
    QCOMPARE(shownEntries(button.menu()), expected);
    button.menu()->close();
}

void TestSettingsMenu::signIn()
{
    Rig &rig = newRig();
    StandInLoginItem login;
    SettingsMenu button(&rig.store, nullptr, &login, &rig.browser, &rig.settings);
    QCOMPARE(rig.store.tab(), FeedTab::everything);
    QVERIFY(!rig.store.needsSignIn());

    choose(button, u"Sign in"_s);
    QVERIFY(!button.menu()->isVisible());
    QCOMPARE(rig.store.tab(), FeedTab::following);
    QVERIFY(rig.store.needsSignIn()); // the feed view shows the sign-in form
    QCOMPARE(Prefs::tab(rig.settings), FeedTab::following);
}

// A keychain that does not keep the sign-in (here one that refuses every write: the real
// keychains, absent, stopped or refusing, are tried in tst_keychain_providers): the account entry
// says so, once, under the address, and no more after a sign-out.
void TestSettingsMenu::signInNotKept()
{
    StoreLaunch launch;
    launch.secretsRefuseWrites = true;
    Rig &rig = lifelong<Rig>(launch);
    StandInLoginItem login;
    SettingsMenu button(&rig.store, nullptr, &login, &rig.browser, &rig.settings);
    rig.signInWithPlan(u"free"_s);
    QTRY_VERIFY(!rig.session.isSignInKept());
    open(button);
    const QString notKept = u"Not saved in the keychain: signed in until you quit"_s;
    QCOMPARE(shownEntries(button.menu()),
             QStringList({ReaderEmail, notKept, u"—"_s}) + withoutAccount(true));
    QCOMPARE(shownEntries(button.menu()).count(notKept), 1);
    button.menu()->close();

    choose(button, u"Sign out"_s);
    open(button);
    QVERIFY(!shownEntries(button.menu()).contains(notKept));
    button.menu()->close();
}

// The desktop names another trigger the user chose there, after the menu is built.
void TestSettingsMenu::hotkeyLabelFollowsTheDesktop()
{
    Rig &rig = newRig();
    StandInLoginItem login;
    SettingsMenu button(&rig.store, nullptr, &login, &rig.browser, &rig.settings);
    HotkeyLabel::instance()->setDescription(u"Super+F12"_s);
    open(button);
    QCOMPARE(shownEntries(button.menu()).value(0), u"Open the feed from any app: Super+F12"_s);
    HotkeyLabel::instance()->setDescription({});
    QCOMPARE(shownEntries(button.menu()).value(0), u"Open the feed from any app: Ctrl+Alt+Space"_s);
    // No combination works from any application: the command to bind instead.
    HotkeyLabel::instance()->setAvailable(false);
    QCOMPARE(shownEntries(button.menu()).value(0),
             u"Open the feed with a key: bind morvantide --toggle in your desktop's settings"_s);
    HotkeyLabel::instance()->setAvailable(true);
    button.menu()->close();
}

void TestSettingsMenu::signOut()
{
    Rig &rig = newRig();
    StandInLoginItem login;
    SettingsMenu button(&rig.store, nullptr, &login, &rig.browser, &rig.settings);
    rig.signIn(DemoService::demoEmail());
    rig.loadAccount();
    open(button);
    QCOMPARE(shownEntries(button.menu()).mid(0, 3),
             (QStringList{DemoService::demoEmail(), u"Pro plan"_s, u"—"_s}));
    rig.demo.service().clearRequests();

    choose(button, u"Sign out"_s);
    QVERIFY(!rig.session.isSignedIn());
    QVERIFY(!rig.session.email());
    // The store reloads for the signed-out state.
    QTRY_VERIFY(rig.askedForFeedSignedOut());
    QTRY_VERIFY(!rig.session.me());
    open(button);
    QCOMPARE(shownEntries(button.menu()), withoutAccount(false));
    button.menu()->close();
}

void TestSettingsMenu::opacity_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
    QTest::addColumn<QStringList>("markedBefore");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<qreal>("value");
    QTest::newRow("nothing stored, 65%") << QVariant() << QStringList{u"94%"_s} << u"65%"_s << 0.65;
    QTest::newRow("solid, 80%") << QVariant(1.0) << QStringList{u"Solid"_s} << u"80%"_s << 0.8;
    QTest::newRow("as the file holds it, 94%")
        << QVariant(u"0.8"_s) << QStringList{u"80%"_s} << u"94%"_s << 0.94;
    QTest::newRow("none of the choices, solid")
        << QVariant(0.5) << QStringList() << u"Solid"_s << 1.0;
}

void TestSettingsMenu::opacity()
{
    QFETCH(QVariant, stored);
    QFETCH(QStringList, markedBefore);
    QFETCH(QString, choice);
    QFETCH(qreal, value);
    Rig &rig = newRig();
    if (stored.isValid()) {
        rig.settings.setValue(u"overlayOpacity"_s, stored);
    }
    StandInLoginItem login;
    SettingsMenu button(&rig.store, nullptr, &login, &rig.browser, &rig.settings);
    QSignalSpy changed(&button, &SettingsMenu::overlayOpacityChanged);
    open(button);
    QCOMPARE(shownEntries(entry(button.menu(), u"Floating feed opacity"_s)->menu()),
             (QStringList{u"Solid"_s, u"94%"_s, u"80%"_s, u"65%"_s}));
    QCOMPARE(marked(button.menu()), markedBefore);

    choose(button, {u"Floating feed opacity"_s, choice});
    QVERIFY(!button.menu()->isVisible());
    QCOMPARE(Prefs::overlayOpacity(rig.settings), value);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toDouble(), value);
    QCOMPARE(marked(button.menu()), QStringList{choice});
    rig.settings.sync();
    const QSettings reopened(rig.settings.fileName(), QSettings::IniFormat);
    QCOMPARE(Prefs::overlayOpacity(reopened), value);

    // Choosing the marked one again keeps it marked.
    choose(button, {u"Floating feed opacity"_s, choice});
    QCOMPARE(marked(button.menu()), QStringList{choice});
    QCOMPARE(Prefs::overlayOpacity(rig.settings), value);
}

void TestSettingsMenu::alertSwitch()
{
    Rig &rig = newRig();
    StandInLoginItem login;
    SettingsMenu button(&rig.store, nullptr, &login, &rig.browser, &rig.settings);
    QSignalSpy changed(&button, &SettingsMenu::notifyChanged);
    open(button);
    QAction *alerts = entry(button.menu(), u"Alert me about my stocks"_s);
    QVERIFY(alerts->isCheckable());
    QVERIFY(alerts->isChecked()); // on by default

    choose(button, u"Alert me about my stocks"_s);
    QVERIFY(!alerts->isChecked());
    QCOMPARE(Prefs::notify(rig.settings), false); // what the store reads before alerting
    QCOMPARE(changed.count(), 1);
    choose(button, u"Alert me about my stocks"_s);
    QVERIFY(alerts->isChecked());
    QCOMPARE(Prefs::notify(rig.settings), true);

    // Written elsewhere while the menu was closed: read again when it opens.
    Prefs::setNotify(rig.settings, false);
    open(button);
    QVERIFY(!alerts->isChecked());
    button.menu()->close();
}

void TestSettingsMenu::loginSwitch_data()
{
    QTest::addColumn<bool>("registered"); // before the menu is built
    QTest::addColumn<bool>("refuses");
    QTest::addColumn<bool>("shownAfterFlip");
    QTest::newRow("off, turned on") << false << false << true;
    QTest::newRow("off, the system refuses") << false << true << false;
    QTest::newRow("registered before, turned off") << true << false << false;
}

void TestSettingsMenu::loginSwitch()
{
    QFETCH(bool, registered);
    QFETCH(bool, refuses);
    QFETCH(bool, shownAfterFlip);
    Rig &rig = newRig();
    StandInLoginItem login(registered, refuses);
    SettingsMenu button(&rig.store, nullptr, &login, &rig.browser, &rig.settings);
    open(button);
    QAction *atLogin = entry(button.menu(), u"Open when my computer starts"_s);
    QVERIFY(atLogin->isCheckable());
    QCOMPARE(atLogin->isChecked(), registered);

    choose(button, u"Open when my computer starts"_s);
    QCOMPARE(login.asked(), QList<bool>{!registered});
    QCOMPARE(atLogin->isChecked(), shownAfterFlip);
    open(button);
    QCOMPARE(atLogin->isChecked(), shownAfterFlip);
    button.menu()->close();
}

// The popup and the floating panel each have the welcome note and the settings menu: a
// change in one window shows in the other at once.
void TestSettingsMenu::windowsAgree()
{
    Rig &rig = newRig();
    StandInLoginItem login(false);
    QWidget popup;
    QWidget panel;
    SettingsMenu popupMenu(&rig.store, nullptr, &login, &rig.browser, &rig.settings, &popup);
    SettingsMenu panelMenu(&rig.store, nullptr, &login, &rig.browser, &rig.settings, &panel);
    QPointer<WelcomeNote> popupNote =
        WelcomeNote::unlessWelcomed(&rig.settings, false, &login, &popup);
    QPointer<WelcomeNote> panelNote =
        WelcomeNote::unlessWelcomed(&rig.settings, true, &login, &panel);
    QVERIFY(popupNote && panelNote);
    const auto checkedIn = [](SettingsMenu &menu) {
        open(menu);
        const bool checked = entry(menu.menu(), u"Open when my computer starts"_s)->isChecked();
        menu.menu()->close();
        return checked;
    };

    // The note's switch in one window: the other note and both menus follow.
    QTest::mouseClick(popupNote->loginSwitch(), Qt::LeftButton);
    QVERIFY(login.isEnabled());
    QVERIFY(panelNote->loginSwitch()->isOn());
    QVERIFY(checkedIn(popupMenu));
    QVERIFY(checkedIn(panelMenu));
    // The menu in the other: both notes follow.
    choose(panelMenu, u"Open when my computer starts"_s);
    QVERIFY(!login.isEnabled());
    QVERIFY(!popupNote->loginSwitch()->isOn());
    QVERIFY(!panelNote->loginSwitch()->isOn());
    QVERIFY(!checkedIn(popupMenu));

    // "Got it" in one window: the note leaves both.
    QTest::mouseClick(panelNote->doneButton(), Qt::LeftButton);
    QTRY_VERIFY(popupNote.isNull() && panelNote.isNull());
    QVERIFY(Prefs::welcomed(rig.settings));
}

void TestSettingsMenu::floatingFeedSwitch()
{
    Rig &rig = newRig();
    StandInLoginItem login;
    StandInOverlay overlay;
    SettingsMenu button(&rig.store, &overlay, &login, &rig.browser, &rig.settings);
    open(button);
    QAction *floating = entry(button.menu(), u"Show the floating feed"_s);
    QVERIFY(!floating->isChecked());

    choose(button, u"Show the floating feed"_s);
    QVERIFY(overlay.isVisible());
    QVERIFY(floating->isChecked());

    // The panel closes by itself (its own close button) while the menu is open.
    open(button);
    overlay.hide();
    QVERIFY(!floating->isChecked());
    overlay.show();
    QVERIFY(floating->isChecked());

    choose(button, u"Show the floating feed"_s);
    QVERIFY(!overlay.isVisible());
    QVERIFY(!floating->isChecked());
}

void TestSettingsMenu::floatingFeedSwitchWithoutPanel()
{
    Rig &rig = newRig();
    StandInLoginItem login;
    SettingsMenu button(&rig.store, nullptr, &login, &rig.browser, &rig.settings);
    open(button);
    QAction *floating = entry(button.menu(), u"Show the floating feed"_s);
    QVERIFY(!floating->isChecked());
    choose(button, u"Show the floating feed"_s);
    QVERIFY(!floating->isChecked());
    QVERIFY(!rig.settings.contains(u"overlayVisible"_s));
}

void TestSettingsMenu::sitePages()
{
    Rig &rig = newRig();
    StandInLoginItem login;
    SettingsMenu button(&rig.store, nullptr, &login, &rig.browser, &rig.settings);
    choose(button, u"Open "_s + Config::siteDisplayHost());
    choose(button, u"Manage my stocks"_s);
    const QString site = Config::siteBase().toString(QUrl::StripTrailingSlash);
    QCOMPARE(rig.browser.opened(), (QList<QUrl>{Config::siteBase(), QUrl(site + u"/follows"_s)}));
}

void TestSettingsMenu::updateCheck()
{
    Rig &rig = newRig();
    StandInLoginItem login;
    SettingsMenu button(&rig.store, nullptr, &login, &rig.browser, &rig.settings);
    QSignalSpy asked(&button, &SettingsMenu::updateCheckRequested);
    choose(button, u"Check for updates"_s);
    QCOMPARE(asked.count(), 1);
}

void TestSettingsMenu::button()
{
    Rig &rig = newRig();
    StandInLoginItem login;
    QWidget header;
    header.resize(420, 60);
    auto *button =
        new SettingsMenu(&rig.store, nullptr, &login, &rig.browser, &rig.settings, &header);
    button->resize(button->sizeHint());
    QCOMPARE(button->size(), QSize(28, 28));
    button->move(380, 16);
    QCOMPARE(QAccessible::queryAccessibleInterface(button)->role(), QAccessible::Button);

    for (const qreal ratio : {2.0, 1.0}) {
        const QImage image = ViewTesting::render(button, ratio);
        ViewTesting::save(image,
                          ratio == 2.0 ? u"settings-menu-button"_s : u"settings-menu-button-1x"_s);
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {4, 14}), Theme::secondary()));
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {0.5, 0.5}), Theme::bg()));
        // Three dots across the middle, in the muted colour; nothing above or below them.
        QVERIFY(ViewTesting::inked(image, {8, 12, 12, 4}, Theme::secondary(), Theme::muted()));
        QVERIFY(!ViewTesting::inked(image, {8, 6, 12, 4}, Theme::secondary(), Theme::muted(), 0.3));
    }

    // A press pulls the menu down under the button.
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(button->menu()->isVisible());
    const QPoint under = button->mapToGlobal(QPoint(0, button->height()));
    QCOMPARE(button->menu()->geometry().topLeft(), under);
    button->menu()->close();
}

void TestSettingsMenu::renders()
{
    Rig &rig = newRig();
    StandInLoginItem login(true);
    StandInOverlay overlay;
    SettingsMenu button(&rig.store, &overlay, &login, &rig.browser, &rig.settings);

    // Every switch's box shows on the dark menu, checked or not: strokes at the entry's start
    // that stand out from the menu at 3:1 or more.
    const auto boxesShow = [&button](const QImage &image) {
        for (QAction *action : button.menu()->actions()) {
            if (!action->isCheckable() || !action->isVisible()) {
                continue;
            }
            const QRect row = button.menu()->actionGeometry(action);
            const QColor menu =
                ViewTesting::pixel(image, {row.right() - 4.5, row.center().y() + 0.5});
            int clear = 0;
            for (qreal y = row.top() + 0.5; y < row.bottom(); y += 0.5) {
                for (qreal x = row.left() + 0.5; x < row.left() + 22; x += 0.5) {
                    clear += Theme::contrast(ViewTesting::pixel(image, {x, y}), menu) >= 3.0;
                }
            }
            if (clear < 20) {
                qWarning("%s (%s): %d pixels at 3:1", qPrintable(action->text()),
                         action->isChecked() ? "on" : "off", clear);
                return false;
            }
        }
        return true;
    };

    open(button);
    const QImage signedOut = ViewTesting::render(button.menu());
    ViewTesting::save(signedOut, u"settings-menu-signed-out"_s);
    // The floating feed is off here.
    QVERIFY(!entry(button.menu(), u"Show the floating feed"_s)->isChecked());
    QVERIFY(boxesShow(signedOut));
    button.menu()->close();

    rig.signIn(DemoService::demoEmail());
    rig.loadAccount();
    overlay.show();
    open(button);
    const QImage image = ViewTesting::render(button.menu());
    ViewTesting::save(image, u"settings-menu"_s);
    // The menu is dark, like the feed under it.
    QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {button.menu()->width() / 2.0, 3}),
                              Theme::secondary(), 12));
    QVERIFY(boxesShow(image));

    QMenu *choices = entry(button.menu(), u"Floating feed opacity"_s)->menu();
    choices->popup(button.menu()->mapToGlobal(QPoint(button.menu()->width(), 0)));
    QTRY_VERIFY(choices->isVisible());
    ViewTesting::save(ViewTesting::render(choices), u"settings-menu-opacity"_s);
    choices->close();
    button.menu()->close();
}

void TestSettingsMenu::quit()
{
    Rig &rig = newRig();
    StandInLoginItem login;
    SettingsMenu button(&rig.store, nullptr, &login, &rig.browser, &rig.settings);
    QTimer::singleShot(0, &button, [&button] { choose(button, u"Quit Morvantide"_s); });
    // Ends the application's event loop, and with it the application.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(10000);
    QCOMPARE(QCoreApplication::exec(), 0);
}

QTEST_MAIN(TestSettingsMenu)
#include "tst_settings_menu.moc"
