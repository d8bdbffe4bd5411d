// What a screen reader finds of the application, read the way one reads it: through the desktop's
// accessibility bus (AT-SPI), from a process of its own (tests/support/atspi-probe.py), with the
// application wired as it runs, on a private X display with a window manager and a tray. The
// keyboard is the X server's: xdotool types, as a user would.

#include "ViewTesting.h"

#include "feed/FeedStore.h"
#include "feed/Prefs.h"
#include "feed/Source.h"
#include "service/Config.h"
#include "shell/ApplicationDelegate.h"
#include "shell/SingleInstance.h"
#include "shell/panel/OverlayController.h"
#include "shell/panel/OverlayPanel.h"
#include "shell/tray/StatusController.h"
#include "shell/tray/TrayPopup.h"
#include "views/FeedView.h"
#include "views/MenuHeader.h"
#include "views/SettingsMenu.h"
#include "views/SignInView.h"
#include "views/controls/Chip.h"
#include "views/controls/Field.h"
#include "views/controls/FormButton.h"
#include "views/look/AccessibleRoles.h"
#include "views/story/RowBase.h"
#include "views/story/StoryList.h"
#include "views/text/Paragraph.h"

#include "AtspiProbe.h"
#include "DemoService.h"
#include "LaunchWelcomed.h"
#include "PointAtDemo.h"
#include "Spin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

using atspi::childrenOf;
using atspi::extentsOf;
using atspi::flatten;
using atspi::has;

QList<QJsonObject> withRole(const QJsonObject &node, const QString &role)
{
    QList<QJsonObject> found;
    for (const QJsonObject &each : flatten(node)) {
        if (each.value(u"role"_s).toString() == role) {
            found.append(each);
        }
    }
    return found;
}

QJsonObject named(const QList<QJsonObject> &nodes, const QString &name)
{
    for (const QJsonObject &node : nodes) {
        if (node.value(u"name"_s).toString() == name) {
            return node;
        }
    }
    return {};
}

//! Controls a user acts on, by their role on the bus.
bool isInteractive(const QJsonObject &node)
{
    static const QStringList roles{u"push button"_s,  u"toggle button"_s, u"check box"_s,
                                   u"radio button"_s, u"page tab"_s,      u"list item"_s,
                                   u"entry"_s,        u"password text"_s, u"text"_s,
                                   u"combo box"_s,    u"menu item"_s,     u"check menu item"_s,
                                   u"link"_s,         u"slider"_s,        u"spin button"_s};
    return roles.contains(node.value(u"role"_s).toString()) || has(node, u"focusable"_s);
}

//! The tree in a few lines: nodes by role, and the interactive nodes without a name.
QString summary(const QJsonObject &tree, QStringList *unnamed)
{
    QMap<QString, int> byRole;
    for (const QJsonObject &node : flatten(tree)) {
        ++byRole[node.value(u"role"_s).toString()];
        if (isInteractive(node) && node.value(u"name"_s).toString().trimmed().isEmpty()) {
            unnamed->append(node.value(u"role"_s).toString());
        }
    }
    QStringList parts;
    for (auto it = byRole.cbegin(); it != byRole.cend(); ++it) {
        parts.append(u"%1 %2"_s.arg(it.key()).arg(it.value()));
    }
    return parts.join(u", "_s);
}

bool xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(u"xdotool"_s, arguments);
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

bool pressKeys(const QString &keys)
{
    return xdotool({u"key"_s, u"--clearmodifiers"_s, keys});
}

bool typeText(const QString &text)
{
    return xdotool({u"type"_s, u"--delay"_s, u"20"_s, text});
}

//! Ends the test run when the main thread has not come back within seconds: a call from the
//! accessibility bus that never returns freezes the application (and with it this test, which
//! answers the calls from its own event loop).
class Watchdog
{
public:
    Watchdog(const char *what, int seconds)
        : m_thread([this, what, seconds] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::seconds(seconds),
                                   [this] { return m_over; })) {
                  std::fprintf(stderr, "FAIL: the application stopped answering: %s\n", what);
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          })
    {}
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_over = false;
    std::thread m_thread;
};

QString nameOf(const QWidget *widget)
{
    if (!widget) {
        return u"(none)"_s;
    }
    QAccessibleInterface *node =
        QAccessible::queryAccessibleInterface(const_cast<QWidget *>(widget));
    return node ? node->text(QAccessible::Name) : QString();
}

} // namespace

class AccessibilityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void openingIsAnnounced_data();
    void openingIsAnnounced();
    void hotkeyClosesFromAnyFocus_data();
    void hotkeyClosesFromAnyFocus();
    void popupTreeMirrorsTheScreen();
    void storiesReadInDrawnOrder();
    void panelTreeMirrorsTheScreen();
    void settingsMenuSwitches();
    void tabOrder_data();
    void tabOrder();
    void reopeningShowsTheTop();
    void signInErrorIsAnnouncedAndTriedAgain();
    void focusStaysWhenTheFocusedStoryLeaves();
    void textCallsAnswerAtEveryEdge_data();
    void textCallsAnswerAtEveryEdge();
    void cleanup();

private:
    void close();
    //! Opens the popup with Control-Alt-Space, as a user would, on the given feed.
    bool openWith(FeedTab tab);
    TrayPopup *popup() const { return m_delegate->status()->popup(); }
    FeedView *view() const { return popup()->view(); }

    DemoService m_demo;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<ApplicationDelegate> m_delegate;
    AtspiProbe m_probe;
};

void AccessibilityTest::initTestCase()
{
    launchWelcomed(m_demo, m_instance, m_delegate);
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY2(QAccessible::isActive(), "accessibility is on, as a screen reader turns it on");
    QVERIFY(m_probe.start(QCoreApplication::applicationPid()));
    QVERIFY(m_probe.listen());
}

void AccessibilityTest::cleanup()
{
    close();
    m_delegate->overlay().hide();
}

void AccessibilityTest::close()
{
    if (m_delegate->status()->isPopupShown()) {
        QVERIFY(pressKeys(u"Escape"_s));
        QTRY_VERIFY(!m_delegate->status()->isPopupShown());
    }
}

bool AccessibilityTest::openWith(FeedTab tab)
{
    close();
    FeedStore &store = m_delegate->store();
    store.setTab(tab);
    // The feed loaded first: the popup opens on it, not on "Loading...".
    if (!QTest::qWaitFor([&] { return !store.loading(); }, 20000)) {
        return false;
    }
    m_probe.clearEvents();
    return pressKeys(u"ctrl+alt+space"_s) &&
           QTest::qWaitFor([&] { return m_delegate->status()->isPopupShown(); }, 10000) &&
           QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 5000);
}

void AccessibilityTest::openingIsAnnounced_data()
{
    QTest::addColumn<FeedTab>("tab");
    QTest::newRow("stories") << FeedTab::everything;
    QTest::newRow("sign-in form") << FeedTab::following;
}

// Control-Alt-Space opens the popup: the screen reader hears of a window named "Morvantide"
// becoming active and of the focus on the first thing to act on, which takes the keys.
void AccessibilityTest::openingIsAnnounced()
{
    QFETCH(FeedTab, tab);
    QVERIFY(openWith(tab));
    QWidget *first = nullptr;
    QString role;
    if (tab == FeedTab::following) {
        QTRY_VERIFY(view()->signInView());
        first = view()->signInView()->emailField();
        role = u"text"_s;
    } else {
        QTRY_VERIFY(view()->storyList());
        first = view()->storyList()->rows().value(0);
        role = u"list item"_s;
    }
    QCOMPARE(QApplication::focusWidget(), first);
    QVERIFY2(m_probe.waitForEvent(u"window:activate"_s, u"frame"_s, u"Morvantide"_s),
             qPrintable(m_probe.describeEvents()));
    QVERIFY2(m_probe.waitForEvent(u"focus:"_s, role, nameOf(first)),
             qPrintable(m_probe.describeEvents()));

    if (tab == FeedTab::following) {
        // What is typed next goes in the e-mail field.
        QVERIFY(typeText(u"someone@example.com"_s));
        QTRY_COMPARE(view()->signInView()->emailField()->text(), u"someone@example.com"_s);
        view()->signInView()->emailField()->clear();
    } else {
        // Opened from the keyboard, the focus shows where it is, also once the window manager
        // hands the popup the keyboard only after it has been shown.
        QTRY_VERIFY(static_cast<RowBase *>(first)->hasKeyboardFocus());
        // Down goes to the next story.
        QVERIFY(pressKeys(u"Down"_s));
        QTRY_COMPARE(QApplication::focusWidget(), view()->storyList()->rows().value(1));
        QVERIFY(m_probe.waitForEvent(u"focus:"_s, u"list item"_s,
                                     nameOf(view()->storyList()->rows().value(1))));
    }
}

void AccessibilityTest::hotkeyClosesFromAnyFocus_data()
{
    openingIsAnnounced_data();
}

// Control-Alt-Space closes the popup again, wherever its focus is: the space in it neither
// presses the focused story (opening it in the browser) nor goes into the e-mail field.
void AccessibilityTest::hotkeyClosesFromAnyFocus()
{
    QFETCH(FeedTab, tab);
    QVERIFY(openWith(tab));
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    int pressed = 0;
    if (auto *button = qobject_cast<QAbstractButton *>(focus)) {
        connect(button, &QAbstractButton::clicked, this, [&] { ++pressed; });
    }
    const QString typed =
        view()->signInView() ? view()->signInView()->emailField()->text() : QString();

    m_probe.clearEvents();
    QVERIFY(pressKeys(u"ctrl+alt+space"_s));
    QTRY_VERIFY(!m_delegate->status()->isPopupShown());
    // The screen reader hears that the popup's window is no longer active.
    QVERIFY2(m_probe.waitForEvent(u"window:deactivate"_s, u"frame"_s, u"Morvantide"_s),
             qPrintable(m_probe.describeEvents()));
    QTest::qWait(200);
    QCOMPARE(pressed, 0);
    if (view()->signInView()) {
        QCOMPARE(view()->signInView()->emailField()->text(), typed);
    }
}

// The popup is a named window of the application; the feeds are a page-tab list with the chosen
// one selected; the stories a list of items named "company — headline", read in the order drawn,
// those scrolled out of view not showing; every control has a name.
void AccessibilityTest::popupTreeMirrorsTheScreen()
{
    QVERIFY(openWith(FeedTab::everything));
    QTRY_VERIFY(view()->storyList());
    // The demo service publishes a story now and then: the tree and the rows read in between.
    QJsonObject tree;
    QList<RowBase *> rows;
    for (int attempt = 0; attempt < 3; ++attempt) {
        rows = view()->storyList()->rows();
        tree = m_probe.tree();
        if (view()->storyList()->rows() == rows) {
            break;
        }
    }
    QVERIFY(!tree.isEmpty());
    if (qEnvironmentVariableIsSet("MORVANTIDE_TREE_DUMP")) {
        QFile dump(qEnvironmentVariable("MORVANTIDE_TREE_DUMP"));
        if (dump.open(QIODevice::WriteOnly)) {
            dump.write(QJsonDocument(QJsonObject{{u"tree"_s, tree}}).toJson());
        }
    }
    QJsonObject window;
    QJsonObject icon;
    for (const QJsonObject &child : childrenOf(tree)) {
        const QString role = child.value(u"role"_s).toString();
        if (child.value(u"name"_s).toString() == u"Morvantide"_s) {
            (role == u"frame"_s ? window : icon) = child;
        }
    }
    QVERIFY(has(window, u"active"_s));
    // The icon docked in the tray is a button named after the application.
    QCOMPARE(icon.value(u"role"_s).toString(), u"push button"_s);

    const QList<QJsonObject> tabLists = withRole(window, u"page tab list"_s);
    QCOMPARE(tabLists.size(), 1);
    QCOMPARE(tabLists.first().value(u"name"_s).toString(), u"Feeds"_s);
    QStringList tabs;
    QStringList selected;
    for (const QJsonObject &tab : childrenOf(tabLists.first())) {
        QCOMPARE(tab.value(u"role"_s).toString(), u"page tab"_s);
        QString name = tab.value(u"name"_s).toString();
        // The chosen one says so in its name too: a screen reader says no state of a tab.
        QCOMPARE(name.endsWith(AccessibleRoles::SelectedSuffix), has(tab, u"selected"_s));
        if (has(tab, u"selected"_s)) {
            name.chop(AccessibleRoles::SelectedSuffix.size());
            selected.append(name);
        }
        tabs.append(name);
    }
    QStringList titles;
    for (const FeedTab tab : FeedTabs::allCases()) {
        titles.append(FeedTabs::title(tab));
    }
    QCOMPARE(tabs, titles);
    QCOMPARE(selected, QStringList{FeedTabs::title(FeedTab::everything)});

    const QList<QJsonObject> lists = withRole(window, u"list"_s);
    QCOMPARE(lists.size(), 1);
    QCOMPARE(lists.first().value(u"name"_s).toString(), u"Stories"_s);
    const QList<QJsonObject> items = childrenOf(lists.first());
    QCOMPARE(items.size(), rows.size());
    // What the popup shows of the list: from its top to the popup's bottom edge.
    const QRect shown = extentsOf(lists.first()) & extentsOf(window);
    int offscreen = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonObject &item = items[i];
        QCOMPARE(item.value(u"role"_s).toString(), u"list item"_s);
        QCOMPARE(item.value(u"name"_s).toString(), RowBase::accessibleNameOf(rows[i]->item()));
        const QString description = item.value(u"description"_s).toString();
        QVERIFY2(description.startsWith(Source::of(rows[i]->item()).label + u", "_s +
                                        rows[i]->timeText()),
                 qPrintable(description));
        QCOMPARE(has(item, u"showing"_s), extentsOf(item).intersects(shown));
        offscreen += has(item, u"showing"_s) ? 0 : 1;
    }
    QVERIFY(offscreen > 0);
    // Named "company — headline" where the story names a company.
    QVERIFY(items.first().value(u"name"_s).toString().contains(u" \u2014 "_s));

    for (const QJsonObject &node : flatten(window)) {
        QVERIFY2(!(node.value(u"role"_s).toString() == u"filler"_s && has(node, u"focusable"_s)),
                 "no focusable filler");
    }
    // Nothing cut off beyond the popup's edge or scrolled out of view shows: not a chip past
    // the edge, not the ticker tags of a story below the fold.
    for (const QJsonObject &node : flatten(window)) {
        const QString who =
            node.value(u"role"_s).toString() + u" "_s + node.value(u"name"_s).toString();
        if (isInteractive(node) && has(node, u"showing"_s) && !extentsOf(node).isEmpty()) {
            QVERIFY2(extentsOf(node).intersects(extentsOf(window)), qPrintable(who));
        }
    }
    int tagsHidden = 0;
    for (const QJsonObject &item : items) {
        for (const QJsonObject &inside : flatten(item)) {
            if (!has(item, u"showing"_s) && inside != item && isInteractive(inside)) {
                QVERIFY2(!has(inside, u"showing"_s),
                         qPrintable(inside.value(u"name"_s).toString() + u" of "_s +
                                    item.value(u"name"_s).toString()));
                ++tagsHidden;
            }
        }
    }
    QVERIFY(tagsHidden > 0);
    QStringList unnamed;
    qInfo().noquote() << "popup, stories:" << summary(tree, &unnamed);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
}

// Stories that arrive later are read and reached where they are drawn: on top.
void AccessibilityTest::storiesReadInDrawnOrder()
{
    QVERIFY(openWith(FeedTab::everything));
    QTRY_VERIFY(view()->storyList());
    const qint64 newest = m_delegate->store().items().first().id;
    m_demo.addStories(2);
    m_delegate->store().pollNow();
    QTRY_VERIFY_WITH_TIMEOUT(m_delegate->store().items().first().id > newest, 20000);
    QTRY_VERIFY(view()->storyList()->rows().first()->item().id > newest);

    const QJsonObject tree = m_probe.tree();
    const QList<QJsonObject> lists = withRole(tree, u"list"_s);
    QCOMPARE(lists.size(), 1);
    const QList<QJsonObject> items = childrenOf(lists.first());
    const QList<RowBase *> rows = view()->storyList()->rows();
    QCOMPARE(items.size(), rows.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        QCOMPARE(items[i].value(u"name"_s).toString(), RowBase::accessibleNameOf(rows[i]->item()));
        if (i > 0) {
            QVERIFY(extentsOf(items[i]).top() >= extentsOf(items[i - 1]).bottom());
        }
    }
    // Tab from the header lands on the new top story.
    MenuHeader *header = view()->menuHeader();
    header->focusActiveChip(Qt::TabFocusReason);
    QVERIFY(pressKeys(u"Tab"_s));
    QTRY_COMPARE(QApplication::focusWidget(), rows.first());
}

// The floating feed is a named window too; its compact rows are named the same way and say
// where each story is from and when.
void AccessibilityTest::panelTreeMirrorsTheScreen()
{
    m_delegate->store().setTab(FeedTab::everything);
    m_delegate->overlay().show();
    QTRY_VERIFY(m_delegate->overlay().panel() && m_delegate->overlay().panel()->isVisible());
    const QJsonObject tree = m_probe.tree();
    const QJsonObject window = named(childrenOf(tree), u"Morvantide floating feed"_s);
    QCOMPARE(window.value(u"role"_s).toString(), u"frame"_s);
    const QList<QJsonObject> lists = withRole(window, u"list"_s);
    QCOMPARE(lists.size(), 1);
    const QList<QJsonObject> items = childrenOf(lists.first());
    const QList<FeedItem> &stories = m_delegate->store().items();
    QCOMPARE(items.size(), stories.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        QCOMPARE(items[i].value(u"name"_s).toString(), RowBase::accessibleNameOf(stories[i]));
        QVERIFY(items[i]
                    .value(u"description"_s)
                    .toString()
                    .startsWith(Source::of(stories[i]).label + u", "_s));
    }
    QStringList unnamed;
    qInfo().noquote() << "panel:" << summary(tree, &unnamed);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
    m_delegate->overlay().hide();
}

// The settings menu's switches are check boxes, on or off; its opacity choices radio buttons.
// Opened from the keyboard, its first item is chosen.
void AccessibilityTest::settingsMenuSwitches()
{
    QVERIFY(openWith(FeedTab::everything));
    SettingsMenu *settings = view()->menuHeader()->settingsMenu();
    settings->setFocus(Qt::TabFocusReason);
    QVERIFY(pressKeys(u"Return"_s));
    QMenu *menu = settings->menu();
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(menu->activeAction());
    const QJsonObject tree = m_probe.tree();
    const QJsonObject popupMenu = named(withRole(tree, u"popup menu"_s), u"More"_s);
    QVERIFY(!popupMenu.isEmpty());
    // Each item knows its place in the menu: a screen reader drops one that does not (-1) as
    // gone.
    const QList<QJsonObject> entries = childrenOf(popupMenu);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries[i].value(u"index"_s).toInt(), int(i));
    }
    QMap<QString, bool> switches;
    for (const QJsonObject &item : withRole(popupMenu, u"check box"_s)) {
        if (has(item, u"showing"_s)) {
            switches.insert(item.value(u"name"_s).toString(), has(item, u"checked"_s));
        }
    }
    const QMap<QString, bool> expected{{u"Alert me about my stocks"_s, true},
                                       {u"Open when my computer starts"_s, false},
                                       {u"Show the floating feed"_s, false}};
    QCOMPARE(switches, expected);
    QStringList choices;
    for (const QJsonObject &item : withRole(popupMenu, u"radio button"_s)) {
        choices.append(item.value(u"name"_s).toString());
    }
    QCOMPARE(choices.size(), 4);
    for (const QJsonObject &node : flatten(popupMenu)) {
        QVERIFY2(!has(node, u"showing"_s) || node.value(u"role"_s).toString() == u"separator"_s ||
                     !node.value(u"name"_s).toString().isEmpty(),
                 "every item shown has a name");
    }
    QVERIFY(pressKeys(u"Escape"_s));
    QTRY_VERIFY(!menu->isVisible());
}

void AccessibilityTest::tabOrder_data()
{
    QTest::addColumn<FeedTab>("tab");
    QTest::addColumn<QStringList>("stops");
    // From the first thing focused as the popup opens, Tab after Tab, round to it again.
    QTest::newRow("stories") << FeedTab::everything
                             << QStringList{u"(top story)"_s,
                                            u"Float the feed over your other windows"_s, u"More"_s,
                                            u"Everything, selected"_s, u"(top story)"_s};
    QTest::newRow("sign-in form") << FeedTab::following
                                  << QStringList{u"Email"_s,
                                                 u"Password"_s,
                                                 u"Sign in"_s,
                                                 u"Create one free"_s,
                                                 u"Float the feed over your other windows"_s,
                                                 u"More"_s,
                                                 u"My stocks, selected"_s,
                                                 u"Apple"_s,
                                                 u"Google"_s,
                                                 u"Email"_s};
}

// Tab walks what is drawn, top to bottom and left to right: the feeds and the stories are one
// stop each.
void AccessibilityTest::tabOrder()
{
    QFETCH(FeedTab, tab);
    QFETCH(QStringList, stops);
    QVERIFY(openWith(tab));
    QStringList reached;
    for (qsizetype i = 0; i < stops.size(); ++i) {
        if (i > 0) {
            QVERIFY(pressKeys(u"Tab"_s));
            const QString before = reached.constLast();
            QTest::qWait(150);
            (void)before;
        }
        QWidget *focus = QApplication::focusWidget();
        const StoryList *list = view()->storyList();
        reached.append(list && focus == list->rows().value(0) ? u"(top story)"_s : nameOf(focus));
    }
    QCOMPARE(reached, stops);
}

// The popup opens again at the top of the list, on the chosen feed's chip, whatever was focused
// and scrolled before it closed.
void AccessibilityTest::reopeningShowsTheTop()
{
    QVERIFY(openWith(FeedTab::insiderBuys));
    QTRY_VERIFY(view()->storyList());
    for (int i = 0; i < 12; ++i) {
        QVERIFY(pressKeys(u"Down"_s));
    }
    StoryList *list = view()->storyList();
    QTRY_VERIFY(list->verticalScrollBar()->value() > 0);
    QVERIFY(openWith(FeedTab::insiderBuys));
    QTRY_VERIFY(view()->storyList());
    list = view()->storyList();
    QCOMPARE(list->verticalScrollBar()->value(), 0);
    QCOMPARE(QApplication::focusWidget(), list->rows().value(0));
    MenuHeader *header = view()->menuHeader();
    Chip *chosen = nullptr;
    for (Chip *chip : header->chips()) {
        if (AccessibleRoles::isSelected(chip)) {
            chosen = chip;
        }
    }
    QVERIFY(chosen);
    QCOMPARE(chosen->text(), FeedTabs::title(FeedTab::insiderBuys));
    const QRect place(chosen->mapTo(header->chipStrip()->viewport(), QPoint(0, 0)), chosen->size());
    QVERIFY(header->chipStrip()->viewport()->rect().contains(place));
}

// A failed sign-in is read out as it appears, shows whole, and leaves the focus where it was:
// Return on "Sign in" tries again (before, the busy form sent the focus on to "Create one free",
// which the next Return opened).
void AccessibilityTest::signInErrorIsAnnouncedAndTriedAgain()
{
    QVERIFY(openWith(FeedTab::following));
    SignInView *form = view()->signInView();
    QVERIFY(form);
    int attempts = 0;
    connect(form, &SignInView::busyChanged, this, [&] { attempts += form->isBusy() ? 1 : 0; });
    QVERIFY(typeText(DemoService::demoEmail()));
    QVERIFY(pressKeys(u"Tab"_s));
    QVERIFY(typeText(u"not-the-password"_s));
    QVERIFY(pressKeys(u"Tab"_s));
    QTRY_COMPARE(QApplication::focusWidget(), form->signInButton());
    QVERIFY(pressKeys(u"Return"_s));
    QTRY_COMPARE(attempts, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!form->isBusy() && form->errorLabel()->isVisible(), 20000);

    const QString error = form->errorLabel()->text();
    QVERIFY(!error.isEmpty());
    QVERIFY2(m_probe.waitForEvent(u"object:state-changed:showing"_s, u"notification"_s, error),
             qPrintable(m_probe.describeEvents().right(3000)));
    // Whole, inside the form's view and the popup.
    QScrollArea *area = form->findChild<QScrollArea *>();
    QVERIFY(area);
    QTRY_VERIFY(area->viewport()->rect().contains(QRect(
        form->errorLabel()->mapTo(area->viewport(), QPoint(0, 0)), form->errorLabel()->size())));
    ViewTesting::save(ViewTesting::render(popup(), popup()->devicePixelRatioF()),
                      u"accessibility-sign-in-error"_s);

    QCOMPARE(QApplication::focusWidget(), form->signInButton());
    QVERIFY(pressKeys(u"Return"_s));
    QTRY_COMPARE(attempts, 2);
    QTRY_VERIFY_WITH_TIMEOUT(!form->isBusy(), 20000);
    QCOMPARE(QApplication::focusWidget(), form->signInButton());
}

// End puts the focus on the last story; new stories arrive and push it out of the list. The
// focus goes to its nearest neighbour, the new last story, with the focus mark, and the keys go
// on from there (before, nothing held the focus and Up, Home and Down did nothing).
void AccessibilityTest::focusStaysWhenTheFocusedStoryLeaves()
{
    QVERIFY(openWith(FeedTab::everything));
    QTRY_VERIFY(view()->storyList());
    StoryList *list = view()->storyList();
    QVERIFY(pressKeys(u"End"_s));
    QTRY_COMPARE(QApplication::focusWidget(), list->rows().constLast());
    const qint64 leaving = list->rows().constLast()->item().id;
    const qsizetype count = list->rows().size();
    const qint64 newest = m_delegate->store().items().first().id;
    m_demo.addStories(2);
    m_delegate->store().pollNow();
    QTRY_VERIFY_WITH_TIMEOUT(list->rows().first()->item().id > newest, 20000);
    QCOMPARE(list->rows().size(), count);
    QVERIFY(list->rows().constLast()->item().id != leaving);
    auto *focused = qobject_cast<RowBase *>(QApplication::focusWidget());
    QVERIFY2(focused, qPrintable(nameOf(QApplication::focusWidget())));
    QCOMPARE(focused, list->rows().constLast());
    QVERIFY(focused->hasKeyboardFocus());
    QVERIFY(m_probe.waitForEvent(u"focus:"_s, u"list item"_s, nameOf(focused)));
    QVERIFY(pressKeys(u"Up"_s));
    QTRY_COMPARE(QApplication::focusWidget(), list->rows().value(count - 2));
    QVERIFY(pressKeys(u"Home"_s));
    QTRY_COMPARE(QApplication::focusWidget(), list->rows().value(0));
}

void AccessibilityTest::textCallsAnswerAtEveryEdge_data()
{
    QTest::addColumn<FeedTab>("tab");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::newRow("stories") << FeedTab::everything << QString() << QString();
    QTest::newRow("empty form") << FeedTab::following << QString() << QString();
    QTest::newRow("filled form") << FeedTab::following << u"demo@morvantide.test"_s
                                 << u"Wrong pass phrase, 42."_s;
}

// Every text the application exposes answers every text call at once, at its start and end,
// before and past them, for every unit (the toolkit's own line edit never returned the word at
// the end of its text). A password reaches the bus as bullets only: neither the field's text
// nor the events of its typing carry a letter of it.
void AccessibilityTest::textCallsAnswerAtEveryEdge()
{
    QFETCH(FeedTab, tab);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QVERIFY(openWith(tab));
    SignInView *form = view()->signInView();
    QCOMPARE(form != nullptr, tab == FeedTab::following);
    if (form) {
        QTRY_COMPARE(QApplication::focusWidget(), form->emailField());
        if (!email.isEmpty()) {
            QVERIFY(typeText(email));
            QTRY_COMPARE(form->emailField()->text(), email);
        }
        QVERIFY(pressKeys(u"Tab"_s));
        QTRY_COMPARE(QApplication::focusWidget(), form->passwordField());
        if (!password.isEmpty()) {
            QVERIFY(typeText(password));
            QTRY_COMPARE(form->passwordField()->text(), password);
        }
    }
    QJsonArray texts;
    {
        Watchdog watchdog("a text call from the accessibility bus", 90);
        texts = m_probe.texts();
    }
    QCOMPARE(texts.isEmpty(), !form);
    QStringList read;
    for (const QJsonValue &value : texts) {
        const QJsonObject text = value.toObject();
        const QString who =
            text.value(u"role"_s).toString() + u" "_s + text.value(u"name"_s).toString();
        QVERIFY2(text.value(u"hung"_s).isNull(),
                 qPrintable(who + u": no answer to "_s + text.value(u"hung"_s).toString()));
        QVERIFY2(text.value(u"asked"_s).toInt() >= 150,
                 qPrintable(who + QString::fromUtf8(QJsonDocument(text).toJson())));
        // The toolkit's bridge has no GetStringAtOffset: it answers that call with an error, at
        // once. Every other call answers.
        QJsonArray failed;
        for (const QJsonValue &failure : text.value(u"failed"_s).toArray()) {
            if (!failure.toString().startsWith(u"GetStringAtOffset("_s) ||
                !failure.toString().contains(u"No such object path"_s)) {
                failed.append(failure);
            }
        }
        QVERIFY2(
            failed.isEmpty(),
            qPrintable(who + u": "_s +
                       QString::fromUtf8(QJsonDocument(failed).toJson(QJsonDocument::Compact))));
        read.append(who + u": "_s + text.value(u"text"_s).toString());
    }
    if (form) {
        // Read whole; the password as one bullet a letter.
        QCOMPARE(read.value(0), u"text Email: "_s + email);
        const QString prefix = u"password text Password: "_s;
        QVERIFY(read.value(1).startsWith(prefix));
        const QString shown = read.value(1).mid(prefix.size());
        QCOMPARE(shown.size(), password.size());
        QCOMPARE(read.size(), 2);
        const auto onlyBullets = [&](const QString &said) {
            return said.isEmpty() ||
                   (said == QString(said.size(), said.front()) &&
                    !said.front().isLetterOrNumber() && !password.contains(said.front()));
        };
        QVERIFY2(onlyBullets(shown), qPrintable(shown));
        for (const QJsonObject &event : m_probe.events()) {
            const QString said = event.value(u"text"_s).toString();
            if (event.value(u"role"_s).toString() == u"password text"_s) {
                QVERIFY2(onlyBullets(said), qPrintable(u"the password field told "_s + said));
            }
        }
        // The typing was told, in bullets.
        const auto typed = [&] {
            for (const QJsonObject &event : m_probe.events()) {
                if (event.value(u"event"_s).toString() == u"object:text-changed:insert"_s &&
                    event.value(u"role"_s).toString() == u"password text"_s) {
                    return true;
                }
            }
            return false;
        };
        QCOMPARE(spinUntil(typed, password.isEmpty() ? 0 : 5000), !password.isEmpty());
        for (const QJsonObject &event : m_probe.events()) {
            if (event.value(u"role"_s).toString() == u"password text"_s) {
                QVERIFY2(onlyBullets(event.value(u"text"_s).toString()),
                         qPrintable(event.value(u"text"_s).toString()));
            }
        }
        // The application answers still.
        QVERIFY(!m_probe.tree().isEmpty());
        form->emailField()->clear();
        form->passwordField()->clear();
    }
}

int main(int argc, char *argv[])
{
    // As the application does: before the toolkit first reads the application's node.
    AccessibleRoles::installApplication();
    QApplication app(argc, argv);
    AccessibilityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessibility.moc"
