// The popup as a managed window, the kind it is for an X11 client of a Wayland compositor
// (which gives no keyboard to a grabbing popup), on a real X server (Xvfb) under a real window
// manager (openbox): it takes the focus when shown, the sign-in form takes typing at once, no
// keystroke reaches the window the user worked in, and it closes on Escape and when another
// window takes the focus. Keys and clicks are sent with xdotool.

#include "Lifelong.h"
#include "OtherXClient.h"
#include "OverlayRig.h"
#include "ViewTesting.h"

#include "feed/FeedStore.h"
#include "shell/tray/TrayPopup.h"
#include "views/FeedView.h"
#include "views/MenuHeader.h"
#include "views/SignInView.h"
#include "views/controls/Chip.h"
#include "views/controls/Field.h"
#include "views/story/RowBase.h"
#include "views/story/StoryList.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestPopupWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void kindForSession();
    void managedPopupKeepsTheKeyboard();
    void keyboardAwayForAMoment();
    void edgeShows();
    void storyOpensAndThePopupMakesWay();
    void firstClickOverAnotherWindowCounts();
    void formOpensClean_data();
    void formOpensClean();

private:
    QProcess m_windowManager;
};

void TestPopupWindow::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    ViewTesting::useAppFonts();
    m_windowManager.start(u"openbox"_s, {u"--sm-disable"_s});
    QVERIFY(m_windowManager.waitForStarted());
    // The window manager manages the windows shown once it has announced itself.
    QTRY_VERIFY_WITH_TIMEOUT(
        [] {
            QProcess xprop;
            xprop.start(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s});
            return xprop.waitForFinished(5000) &&
                   xprop.readAllStandardOutput().contains("window id");
        }(),
        10000);
}

void TestPopupWindow::cleanupTestCase()
{
    m_windowManager.terminate();
    m_windowManager.waitForFinished(5000);
}

void TestPopupWindow::kindForSession()
{
    // An X11 client: a grabbing popup, unless a Wayland compositor runs it through XWayland.
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    QCOMPARE(TrayPopup::kindForSession(), TrayPopup::Kind::grabbing);
    qputenv("WAYLAND_DISPLAY", "wayland-1");
    QCOMPARE(TrayPopup::kindForSession(), TrayPopup::Kind::managed);
    qputenv("WAYLAND_DISPLAY", wayland);
}

void TestPopupWindow::managedPopupKeepsTheKeyboard()
{
    OverlayRig &rig = lifelong<OverlayRig>();
    rig.store.setTab(FeedTab::following); // signed out: the sign-in form
    QTRY_VERIFY(rig.store.needsSignIn());

    // The window the user works in, with the focus.
    QLineEdit work;
    work.setWindowTitle(u"work"_s);
    work.setGeometry(100, 400, 500, 80);
    work.show();
    QVERIFY(QTest::qWaitForWindowActive(&work));

    TrayPopup popup(rig.views, nullptr, TrayPopup::Kind::managed);
    QCOMPARE(popup.kind(), TrayPopup::Kind::managed);
    popup.showAt(QRect(1300, 0, 24, 24));
    QTRY_VERIFY(popup.isActiveWindow());
    SignInView *form = popup.view()->signInView();
    QVERIFY(form);
    QTRY_VERIFY(form->emailField()->hasFocus());

    QVERIFY(xdotool({u"type"_s, u"--delay"_s, u"20"_s, u"reader@example.com"_s}));
    QTRY_COMPARE(form->emailField()->text(), u"reader@example.com"_s);
    QCOMPARE(work.text(), QString());
    QTest::qWait(200);
    ViewTesting::save(grabScreen(), u"popup-managed-typing"_s);

    // Escape closes it; the next opening puts the typing into the password field.
    QVERIFY(press(u"Escape"_s));
    QTRY_VERIFY(!popup.isVisible());
    popup.showAt(QRect(1300, 0, 24, 24));
    QTRY_VERIFY(popup.isActiveWindow());
    QTRY_VERIFY(form->passwordField()->hasFocus());

    // Another window takes the focus: the popup closes.
    QVERIFY(click(work.geometry().center()));
    QTRY_VERIFY(!popup.isVisible());
    QTRY_VERIFY(work.isActiveWindow());
    QCOMPARE(work.text(), QString());
}

// The keyboard leaves the popup and comes straight back (an X server run by a Wayland
// compositor reports this when the popup opens again soon after it closed), or stays away for a
// moment: the popup stays open with the keyboard. Away for good, it closes.
void TestPopupWindow::keyboardAwayForAMoment()
{
    OverlayRig &rig = lifelong<OverlayRig>();
    rig.store.setTab(FeedTab::everything);
    QLineEdit work;
    work.setWindowTitle(u"work"_s);
    work.setGeometry(100, 400, 500, 80);
    work.show();
    QVERIFY(QTest::qWaitForWindowActive(&work));
    int workActivated = 0;
    connect(qApp, &QGuiApplication::focusWindowChanged, &work,
            [&](QWindow *window) { workActivated += window == work.windowHandle(); });

    TrayPopup popup(rig.views, nullptr, TrayPopup::Kind::managed);
    popup.showAt(QRect(1300, 0, 24, 24));
    QTRY_VERIFY(popup.isActiveWindow());
    const QString workId = QString::number(work.winId());
    const QString popupId = QString::number(popup.winId());
    QVERIFY(xdotool({u"windowfocus"_s, workId, u"windowfocus"_s, popupId}));
    QTRY_VERIFY(workActivated > 0 && popup.isActiveWindow());
    // Well past the moment a popup the keyboard left for good closes.
    QTest::qWait(1000);
    QVERIFY(popup.isVisible());
    QVERIFY(popup.isActiveWindow());

    // The keyboard held away for a moment the popup sees (40 ms), well under a quarter of a
    // second: the popup stays. The focus moves over a connection of this process, so that it goes
    // at once; a try on which the application saw the keyboard away for longer than 120 ms (a
    // loaded machine) says nothing, and the popup is opened again for another.
    QElapsedTimer clock;
    clock.start();
    qint64 awayAt = -1;
    qint64 backAt = -1;
    qint64 closedAt = -1;
    const QMetaObject::Connection focusSeen =
        connect(qApp, &QGuiApplication::focusWindowChanged, &popup, [&](QWindow *window) {
            if (window == work.windowHandle()) {
                awayAt = clock.elapsed();
            } else if (window == popup.windowHandle()) {
                backAt = clock.elapsed();
            }
        });
    const QMetaObject::Connection closeSeen =
        connect(&popup, &TrayPopup::closed, &popup, [&] { closedAt = clock.elapsed(); });
    xcb_connection_t *x11 = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(x11));
    const auto focus = [x11](const QWidget &window) {
        xcb_set_input_focus(x11, XCB_INPUT_FOCUS_POINTER_ROOT, xcb_window_t(window.winId()),
                            XCB_CURRENT_TIME);
        xcb_flush(x11);
    };
    qint64 away = -1;
    for (int attempt = 0; attempt < 5 && (away < 0 || away > 120); ++attempt) {
        if (!popup.isVisible()) {
            popup.showAt(QRect(1300, 0, 24, 24));
            QTRY_VERIFY(popup.isActiveWindow());
        }
        awayAt = backAt = closedAt = -1;
        focus(work);
        QVERIFY(QTest::qWaitFor([&] { return awayAt >= 0; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return clock.elapsed() - awayAt >= 40; }, 5000));
        if (popup.isVisible()) {
            focus(popup);
        }
        QTRY_VERIFY(backAt >= 0 || closedAt >= 0);
        away = (closedAt >= 0 ? closedAt : backAt) - awayAt;
    }
    xcb_disconnect(x11);
    disconnect(focusSeen);
    disconnect(closeSeen);
    QVERIFY2(closedAt < 0, qPrintable(u"closed after %1 ms away"_s.arg(away)));
    QVERIFY2(away <= 120, qPrintable(u"away for %1 ms on every try"_s.arg(away)));
    QVERIFY(popup.isVisible());
    QVERIFY(popup.isActiveWindow());

    // Away for longer, it closes.
    QVERIFY(xdotool({u"windowfocus"_s, workId}));
    QTRY_VERIFY(!popup.isVisible());
    QVERIFY(work.isActiveWindow());
}

// On a dark desktop the popup's edge still shows: a 1-point white outline at 10 % all round.
void TestPopupWindow::edgeShows()
{
    OverlayRig &rig = lifelong<OverlayRig>();
    TrayPopup popup(rig.views, nullptr, TrayPopup::Kind::grabbing);
    popup.showAt(QRect(1300, 0, 24, 24));
    QTRY_VERIFY(popup.isVisible());
    const qreal ratio = popup.devicePixelRatioF();
    QImage image(popup.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    popup.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    ViewTesting::save(image, u"popup-edge"_s);
    popup.close();

    // Each edge's middle, against the point 3 points inside it: the background, lightened by
    // white at 10 %.
    const QSizeF size = popup.size();
    const struct
    {
        QPointF edge;
        QPointF inside;
    } sides[] = {{{size.width() / 2, 0.25}, {size.width() / 2, 3}},
                 {{size.width() / 2, size.height() - 0.25}, {size.width() / 2, size.height() - 3}},
                 {{0.25, size.height() / 2}, {3, size.height() / 2}},
                 {{size.width() - 0.25, size.height() / 2}, {size.width() - 3, size.height() / 2}}};
    for (const auto &side : sides) {
        const QColor inside = ViewTesting::pixel(image, side.inside);
        const QColor expected =
            QColor::fromRgbF(inside.redF() * 0.9f + 0.1f, inside.greenF() * 0.9f + 0.1f,
                             inside.blueF() * 0.9f + 0.1f);
        const QColor edge = ViewTesting::pixel(image, side.edge);
        QVERIFY2(ViewTesting::near(edge, expected, 4),
                 qPrintable(u"at %1,%2: %3, expected %4"_s.arg(side.edge.x())
                                .arg(side.edge.y())
                                .arg(edge.name(), expected.name())));
    }
}

// A story opened from the popup goes to the browser, whose window comes to the front: the popup
// closes for it instead of staying over it (the grabbing kind too, which no focus change closes).
void TestPopupWindow::storyOpensAndThePopupMakesWay()
{
    OverlayRig &rig = lifelong<OverlayRig>();
    rig.store.setTab(FeedTab::everything);
    TrayPopup popup(rig.views, nullptr, TrayPopup::Kind::grabbing);
    popup.showAt(QRect(1300, 0, 24, 24));
    QTRY_VERIFY(popup.isVisible());
    StoryList *list = nullptr;
    QTRY_VERIFY((list = popup.view()->storyList()) && !list->rows().isEmpty());
    RowBase *row = list->rows().constFirst();
    const qsizetype before = rig.browser.opened().size();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    QTRY_COMPARE(rig.browser.opened().size(), before + 1);
    QTRY_VERIFY(!popup.isVisible());
}

// Opened while another of the app's windows has the focus (the update check's dialog), the
// popup takes the very first click.
void TestPopupWindow::firstClickOverAnotherWindowCounts()
{
    OverlayRig &rig = lifelong<OverlayRig>();
    rig.store.setTab(FeedTab::everything);
    QWidget dialog;
    dialog.setWindowTitle(u"Morvantide updates"_s);
    dialog.setGeometry(700, 200, 400, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    // Opened, closed by a click on the dialog, and opened again over it.
    TrayPopup popup(rig.views, nullptr, TrayPopup::Kind::grabbing);
    popup.showAt(QRect(1300, 0, 24, 24));
    QTRY_VERIFY(popup.isVisible());
    QTest::qWait(200);
    const QPoint onDialog = dialog.mapToGlobal(QPoint(100, 100));
    QVERIFY(xdotool({u"mousemove"_s, QString::number(onDialog.x()), QString::number(onDialog.y()),
                     u"click"_s, u"1"_s}));
    QTRY_VERIFY(!popup.isVisible());
    QTRY_VERIFY(dialog.isActiveWindow());
    popup.showAt(QRect(1300, 0, 24, 24));
    QTRY_VERIFY(popup.isVisible());
    QTest::qWait(200);
    Chip *chip = popup.view()->menuHeader()->chips().value(2);
    QVERIFY(chip);
    const QPoint at = chip->mapToGlobal(QPoint(chip->width() / 2, chip->height() / 2));
    QVERIFY(xdotool(
        {u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s, u"1"_s}));
    QTRY_COMPARE(rig.store.tab(), FeedTab::prs);
    popup.close();
}

// A password half typed and never sent does not wait in the form for the next opening: the
// popup opens on the e-mail kept and an empty password field, whichever way it closed, and what
// is typed next is the password alone.
void TestPopupWindow::formOpensClean_data()
{
    QTest::addColumn<QString>("closing");
    QTest::newRow("Escape") << u"escape"_s;
    QTest::newRow("a click on another window") << u"click"_s;
}

void TestPopupWindow::formOpensClean()
{
    QFETCH(QString, closing);
    OverlayRig &rig = lifelong<OverlayRig>();
    rig.store.setTab(FeedTab::following); // signed out: the sign-in form
    QTRY_VERIFY(rig.store.needsSignIn());
    QLineEdit work;
    work.setWindowTitle(u"work"_s);
    work.setGeometry(100, 400, 500, 80);
    work.show();
    QVERIFY(QTest::qWaitForWindowActive(&work));

    TrayPopup popup(rig.views, nullptr, TrayPopup::Kind::managed);
    popup.showAt(QRect(1300, 0, 24, 24));
    QTRY_VERIFY(popup.isActiveWindow());
    SignInView *form = popup.view()->signInView();
    QVERIFY(form);
    form->emailField()->setText(QString());
    form->passwordField()->setText(QString());
    QTRY_VERIFY(form->emailField()->hasFocus());
    QVERIFY(xdotool({u"type"_s, u"--delay"_s, u"20"_s, u"reader@example.com"_s}));
    QVERIFY(press(u"Tab"_s));
    QTRY_VERIFY(form->passwordField()->hasFocus());
    QVERIFY(xdotool({u"type"_s, u"--delay"_s, u"20"_s, u"hal"_s}));
    QTRY_COMPARE(form->passwordField()->text(), u"hal"_s);

    if (closing == u"escape"_s) {
        QVERIFY(press(u"Escape"_s));
    } else {
        QVERIFY(click(work.geometry().center()));
    }
    QTRY_VERIFY(!popup.isVisible());
    QTest::qWait(300);
    popup.showAt(QRect(1300, 0, 24, 24));
    QTRY_VERIFY(popup.isActiveWindow());
    QTest::qWait(300);
    QCOMPARE(form->emailField()->text(), u"reader@example.com"_s);
    QCOMPARE(form->passwordField()->text(), QString());
    QTRY_VERIFY(form->passwordField()->hasFocus());
    QVERIFY(xdotool({u"type"_s, u"--delay"_s, u"20"_s, u"secret"_s}));
    QTRY_COMPARE(form->passwordField()->text(), u"secret"_s);
    QCOMPARE(form->emailField()->text(), u"reader@example.com"_s);
    QVERIFY(press(u"Escape"_s));
    QTRY_VERIFY(!popup.isVisible());
    QCOMPARE(work.text(), QString());
}

QTEST_MAIN(TestPopupWindow)
#include "tst_popup_window.moc"
