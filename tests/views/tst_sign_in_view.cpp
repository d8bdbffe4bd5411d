// The sign-in view against the demo service over loopback: its identity provider answers the
// password sign-in, its hosted pages the browser sign-in (walked by the stand-in browser, as no
// real browser can run here), and its API the account and feed that the store reloads after a
// sign-in. The store is wired as the application wires it: one identity-provider client for the
// session and the form, one browser sign-in flow that takes the "morvantide" callbacks. The
// session keeps its tokens in memory and alerts go to a bus that is not connected: neither the
// keyring nor alerts are what this view is about. Pictures of every state land in
// <build>/renders.

#include "Lifelong.h"
#include "ViewTesting.h"

#include "views/SignInView.h"
#include "views/SitePages.h"
#include "views/controls/CapsuleButton.h"
#include "views/controls/Field.h"
#include "views/controls/FormButton.h"
#include "views/look/BrandMark.h"
#include "views/look/Fonts.h"
#include "views/look/Theme.h"
#include "views/text/Paragraph.h"
#include "views/text/TextLine.h"

#include "auth/OAuthFlow.h"
#include "auth/Session.h"
#include "feed/FeedStore.h"
#include "service/Config.h"

#include "StandInBrowser.h"
#include "StoreRig.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString DemoEmail = u"demo@morvantide.test"_s;
const QString DemoPassword = u"demo-password"_s;
const QString Missing = u"Enter your email and password."_s;
const QString Mismatch = u"That email and password don't match."_s;
const QString Cancelled = u"Sign-in was cancelled."_s;

// A store wired to the demo service with the application's one browser sign-in flow; the
// stand-in browser walks the hosted pages and hands the "morvantide" URL to the flow, as the
// running instance does with a URL the desktop delivers.
struct Rig : StoreRig
{
    Rig() : StoreRig(QDBusConnection(u"morvantide-no-bus"_s))
    {
        if (!loaded()) {
            qFatal("the session never finished reading its stored tokens");
        }
        browser.setDeliver([this](const QUrl &url) { flow.handleCallback(url); });
        // The sign-in form is shown for "My stocks" while nobody is signed in.
        store.setTab(FeedTab::following);
    }

    std::unique_ptr<SignInView> view(bool compact)
    {
        return std::make_unique<SignInView>(&store, &cognito, &flow, &browser, compact);
    }

    // The password sign-ins the identity provider received, as their "AuthParameters".
    QList<QJsonObject> passwordSignIns()
    {
        QList<QJsonObject> found;
        for (const DemoRequest &request : demo.service().requests()) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            if (request.path == u"idp/" &&
                body.value(u"AuthFlow"_s).toString() == u"USER_PASSWORD_AUTH"_s) {
                found.append(body.value(u"AuthParameters"_s).toObject());
            }
        }
        return found;
    }

    int requestsTo(const QString &path)
    {
        int count = 0;
        for (const DemoRequest &request : demo.service().requests()) {
            count += request.path == path;
        }
        return count;
    }

    StandInBrowser browser{&network};
    OAuthFlow flow{
        &network, &browser, &clock,
        OAuthFlow::Endpoints{demo.baseUrl(), demo.url(u"auth"_s), DemoService::clientId()}};
};

// Like the application's, a store lives to the end of the process: requests it started on the
// side may still be running when a test ends.
Rig &newRig()
{
    return lifelong<Rig>();
}

// Where a child sits inside the view.
QRect placeOf(const QWidget *child, const QWidget *view)
{
    return QRect(child->mapTo(view, QPoint(0, 0)), child->size());
}

QString accessibleName(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

// Shows the view at the size its host gives it, tall enough for everything.
void showAt(SignInView *view, int width)
{
    view->resize(width, 600);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    view->resize(width, view->naturalHeight(width));
}

// The floating panel: 340 by 360, of which the header takes the top 40.
constexpr int PanelWidth = 340;
constexpr int PanelContentHeight = 360 - 40;

// Shows the compact view as the floating panel holds it.
void showInPanel(SignInView *view)
{
    view->resize(PanelWidth, PanelContentHeight);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
}

// How far a pixel lies from base towards ink, 0 to 1, on the channel where they differ most.
qreal coverage(QRgb pixel, const QColor &base, const QColor &ink)
{
    const int channels[3][3] = {{qRed(pixel), base.red(), ink.red()},
                                {qGreen(pixel), base.green(), ink.green()},
                                {qBlue(pixel), base.blue(), ink.blue()}};
    int best = 0;
    for (int i = 1; i < 3; ++i) {
        if (std::abs(channels[i][2] - channels[i][1]) >
            std::abs(channels[best][2] - channels[best][1])) {
            best = i;
        }
    }
    const auto &[value, from, to] = channels[best];
    return std::clamp(qreal(value - from) / qreal(to - from), 0.0, 1.0);
}

// The ink in a logical area of an image drawn at a ratio, in square points: it grows with the
// square of the text's size, so a face loaded half a point too large shows as 8 % more.
qreal inkIn(const QImage &image, const QRectF &logicalArea, const QColor &base, const QColor &ink)
{
    const qreal ratio = image.devicePixelRatio();
    const QRect pixels =
        QRectF(logicalArea.topLeft() * ratio, logicalArea.size() * ratio).toAlignedRect() &
        image.rect();
    qreal sum = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            sum += coverage(row[x], base, ink);
        }
    }
    return sum / (ratio * ratio);
}

// The ink of a line set at exactly the font's size.
qreal inkOf(const QString &text, const QFont &font, qreal ratio, const QColor &base,
            const QColor &ink)
{
    const TextLine line(text, font);
    const int margin = 8;
    QImage image(int(std::ceil((line.width() + 2 * margin) * ratio)),
                 int(std::ceil((line.height() + 2 * margin) * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(base);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        line.draw(&painter, QPointF(margin, margin + line.ascent()), ink);
    }
    return inkIn(image, QRectF(0, 0, image.width() / ratio, image.height() / ratio), base, ink);
}

} // namespace

class TestSignInView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ViewTesting::useAppFonts(); }

    void cleanEmail_data();
    void cleanEmail();

    void layout_data();
    void layout();
    void textsAndFaces();
    void textsAtTheirSizes_data();
    void textsAtTheirSizes();
    void providerButtons();
    void fields();
    void keyboardAndNames();
    void scrollsWhenShort();

    void validation_data();
    void validation();
    void passwordSignIn();
    void failures_data();
    void failures();
    void busyWhileTheProviderIsSlow();
    void finishesAfterTheViewIsGone();

    void browserSignIn_data();
    void browserSignIn();
    void cancelBrowserSignIn();
    void browserSignInFails();
    void createAccountOpensSignUp();

    void renders_data();
    void renders();
};

void TestSignInView::cleanEmail_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("spaces and capitals") << u"  Demo@Morvantide.TEST  "_s << DemoEmail;
    QTest::newRow("tabs") << u"\tdemo@morvantide.test\t"_s << DemoEmail;
    QTest::newRow("no-break space") << u"\u00a0demo@morvantide.test\u2009"_s << DemoEmail;
    QTest::newRow("inner space kept") << u" a b@c.d "_s << u"a b@c.d"_s;
    QTest::newRow("line breaks are not trimmed") << u"a@b.c\n"_s << u"a@b.c\n"_s;
    QTest::newRow("only spaces") << u"   \t "_s << QString();
}

void TestSignInView::cleanEmail()
{
    QFETCH(QString, typed);
    QTEST(SignInView::cleanEmail(typed), "sent");
}

void TestSignInView::layout_data()
{
    QTest::addColumn<bool>("compact");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("padding");
    // The popup is 420 points wide, the floating panel 340 at first.
    QTest::newRow("full") << false << 420 << 24;
    QTest::newRow("compact") << true << 340 << 12;
}

void TestSignInView::layout()
{
    QFETCH(bool, compact);
    QFETCH(int, width);
    QFETCH(int, padding);
    Rig &rig = newRig();
    const auto view = rig.view(compact);
    showAt(view.get(), width);
    QWidget *v = view.get();

    const QRect apple = placeOf(view->appleButton(), v);
    const QRect google = placeOf(view->googleButton(), v);
    if (compact) {
        // The compact view starts with the provider buttons.
        QVERIFY(!view->brandMark() && !view->titleLabel() && !view->pitch());
        QCOMPARE(apple.top(), padding);
    } else {
        const QRect mark = placeOf(view->brandMark(), v);
        QCOMPARE(mark, QRect(padding, padding, 40, 40));
        const QRect title = placeOf(view->titleLabel(), v);
        const QRect pitch = placeOf(view->pitch(), v);
        QCOMPARE(title.top(), mark.bottom() + 1 + 4 + 10);
        QCOMPARE(title.left(), padding);
        QCOMPARE(pitch.top(), title.bottom() + 1 + 10);
        QCOMPARE(pitch.width(), width - 2 * padding);
        // The pitch wraps and shows all of itself.
        QVERIFY(view->pitch()->lines().size() >= 2);
        QCOMPARE(view->pitch()->lines().join(u' '), view->pitch()->text());
        QCOMPARE(apple.top(), pitch.bottom() + 1 + 8 + 10);
    }

    // Two equal buttons, 8 apart, across the width.
    QCOMPARE(apple.left(), padding);
    QCOMPARE(google.right(), width - padding - 1);
    QCOMPARE(google.left() - apple.right() - 1, 8);
    QVERIFY(std::abs(apple.width() - google.width()) <= 1);
    QCOMPARE(apple.height(), 38);
    QCOMPARE(google.top(), apple.top());

    // The separator: 4 above and below on top of the stack's 10.
    const QRect orLabel = placeOf(view->separatorLabel(), v);
    QCOMPARE(orLabel.top(), apple.bottom() + 1 + 10 + 4);
    QVERIFY(std::abs(orLabel.center().x() - width / 2) <= 1);

    const QRect email = placeOf(view->emailField(), v);
    const QRect password = placeOf(view->passwordField(), v);
    const QRect button = placeOf(view->signInButton(), v);
    QCOMPARE(email.top(), orLabel.bottom() + 1 + 4 + 10);
    for (const QRect &control : {email, password, button}) {
        QCOMPARE(control.left(), padding);
        QCOMPARE(control.width(), width - 2 * padding);
        QCOMPARE(control.height(), 38);
    }
    QCOMPARE(password.top(), email.bottom() + 1 + 10);
    QCOMPARE(button.top(), password.bottom() + 1 + 10);

    // The account row: 4 more than the stack's spacing below the button, leading.
    QVERIFY(!view->errorLabel()->isVisible());
    const QRect prompt = placeOf(view->accountPrompt(), v);
    const QRect link = placeOf(view->accountLink(), v);
    QCOMPARE(prompt.left(), padding);
    QCOMPARE(link.left() - prompt.right() - 1, 4);
    QVERIFY(std::abs(prompt.center().y() - link.center().y()) <= 1);
    QCOMPARE(std::min(prompt.top(), link.top()), button.bottom() + 1 + 10 + 4);
    QCOMPARE(v->height(), std::max(prompt.bottom(), link.bottom()) + 1 + padding);

    // With an error, its line comes between the button and the account row.
    QTest::mouseClick(view->signInButton(), Qt::LeftButton);
    showAt(view.get(), width);
    const QRect error = placeOf(view->errorLabel(), v);
    QCOMPARE(error.top(), button.bottom() + 1 + 10);
    QCOMPARE(error.left(), padding);
    QCOMPARE(
        std::min(placeOf(view->accountPrompt(), v).top(), placeOf(view->accountLink(), v).top()),
        error.bottom() + 1 + 10 + 4);
}

void TestSignInView::textsAndFaces()
{
    Rig &rig = newRig();
    const auto view = rig.view(false);
    QCOMPARE(view->titleLabel()->text(), u"Your stocks, as the news breaks"_s);
    QFont title = Fonts::display(21, QFont::Bold);
    title.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    QCOMPARE(view->titleLabel()->font(), title);
    QCOMPARE(view->titleLabel()->color(), Theme::text());
    QCOMPARE(view->pitch()->text(),
             u"Sign in with your Morvantide account to see stories on the stocks you follow and "
             u"get a desktop alert for each one."_s);
    QCOMPARE(view->pitch()->block().font(), Fonts::sans(13, QFont::Normal));
    QCOMPARE(view->pitch()->color(), Theme::muted());
    // Two points between the pitch's lines.
    view->pitch()->resize(300, view->pitch()->heightForWidth(300));
    const qsizetype lines = view->pitch()->lines().size();
    QCOMPARE(view->pitch()->height(),
             int(std::ceil(lines * QFontMetricsF(Fonts::sans(13)).height() + (lines - 1) * 2)));
    QCOMPARE(view->brandMark()->markSize(), 40.0);

    QCOMPARE(view->appleButton()->text(), u"Apple"_s);
    QCOMPARE(view->googleButton()->text(), u"Google"_s);
    for (FormButton *provider : {view->appleButton(), view->googleButton()}) {
        QCOMPARE(provider->look().font, Fonts::sans(13.5, QFont::DemiBold));
    }
    QCOMPARE(view->separatorLabel()->text(), u"or"_s);
    QCOMPARE(view->separatorLabel()->font(), Fonts::sans(11.5, QFont::Normal));
    QCOMPARE(view->separatorLabel()->color(), Theme::dim());

    QCOMPARE(view->emailField()->placeholderText(), u"Email"_s);
    QCOMPARE(view->passwordField()->placeholderText(), u"Password"_s);
    QCOMPARE(view->signInButton()->text(), u"Sign in"_s);
    QCOMPARE(view->signInButton()->look().font, Fonts::sans(14, QFont::DemiBold));
    QCOMPARE(view->signInButton()->look().fill, Theme::brand());
    QCOMPARE(view->signInButton()->look().textColor, Theme::onBrand());

    QCOMPARE(view->accountPrompt()->text(), u"No account?"_s);
    QCOMPARE(view->accountPrompt()->font(), Fonts::sans(12.5, QFont::Medium));
    QCOMPARE(view->accountPrompt()->color(), Theme::dim());
    QCOMPARE(view->accountLink()->text(), u"Create one free"_s);
    QCOMPARE(view->accountLink()->look().font, Fonts::sans(12.5, QFont::Medium));
    QCOMPARE(view->accountLink()->look().textColor, Theme::brand());

    QCOMPARE(view->errorLabel()->font(), Fonts::sans(12, QFont::Normal));
    QCOMPARE(view->errorLabel()->color(), Theme::down());
}

void TestSignInView::textsAtTheirSizes_data()
{
    QTest::addColumn<QString>("part"); // "or", "prompt", "link", "apple", "google"
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("size");
    QTest::addColumn<QFont::Weight>("weight");
    QTest::addColumn<qreal>("ratio");
    struct Row
    {
        const char *name;
        QString part;
        QString text;
        qreal size;
        QFont::Weight weight;
    };
    const Row rows[] = {
        {"separator, sans 11.5", u"or"_s, u"or"_s, 11.5, QFont::Normal},
        {"account prompt, sans 12.5 medium", u"prompt"_s, u"No account?"_s, 12.5, QFont::Medium},
        {"account link, sans 12.5 medium", u"link"_s, u"Create one free"_s, 12.5, QFont::Medium},
        {"Apple title, sans 13.5 semibold", u"apple"_s, u"Apple"_s, 13.5, QFont::DemiBold},
        {"Google title, sans 13.5 semibold", u"google"_s, u"Google"_s, 13.5, QFont::DemiBold},
    };
    for (const Row &row : rows) {
        for (const qreal ratio : {2.0, 1.0}) {
            QTest::addRow("%s, %gx", row.name, ratio)
                << row.part << row.text << row.size << row.weight << ratio;
        }
    }
}

void TestSignInView::textsAtTheirSizes()
{
    // The design's half sizes are drawn as such, not rounded to whole pixels: the ink on screen
    // lies between that of the text a quarter point smaller and a quarter point larger.
    QFETCH(QString, part);
    QFETCH(QString, text);
    QFETCH(qreal, size);
    QFETCH(QFont::Weight, weight);
    QFETCH(qreal, ratio);
    Rig &rig = newRig();
    const auto view = rig.view(true);
    showInPanel(view.get());
    const QImage image = ViewTesting::render(view.get(), ratio);

    QRectF area;
    QColor base = Theme::bg();
    QColor ink = Theme::dim();
    if (part == u"or" || part == u"prompt" || part == u"link") {
        const QWidget *label = part == u"or"       ? static_cast<QWidget *>(view->separatorLabel())
                               : part == u"prompt" ? static_cast<QWidget *>(view->accountPrompt())
                                                   : static_cast<QWidget *>(view->accountLink());
        if (part == u"link") {
            ink = Theme::brand();
        }
        // A little room either side for ink past the advance; the lines and the link lie
        // further off.
        area = QRectF(placeOf(label, view.get())).adjusted(-2, 0, 2, 0);
    } else {
        FormButton *button = part == u"apple" ? view->appleButton() : view->googleButton();
        const QRectF at = placeOf(button, view.get());
        // The title: right of the mark and its 7-point gap, clear of the rounded ends and the
        // outline.
        const qreal titleLeft =
            at.left() + (at.width() - button->contentWidth()) / 2 + button->markWidth() - 2;
        area = QRectF(titleLeft, at.top() + 4, at.right() - 12 - titleLeft, at.height() - 8);
        base = part == u"apple" ? QColor(Qt::white) : Theme::secondary();
        ink = part == u"apple" ? QColor(Qt::black) : Theme::text();
    }
    const qreal drawn = inkIn(image, area, base, ink);
    const qreal smaller = inkOf(text, Fonts::sans(size - 0.25, weight), ratio, base, ink);
    const qreal larger = inkOf(text, Fonts::sans(size + 0.25, weight), ratio, base, ink);
    QVERIFY2(drawn > smaller && drawn < larger,
             qPrintable(u"ink %1 for \"%2\", between %3 and %4 expected"_s.arg(drawn)
                            .arg(text)
                            .arg(smaller)
                            .arg(larger)));
}

void TestSignInView::providerButtons()
{
    Rig &rig = newRig();
    const auto view = rig.view(true);
    showAt(view.get(), 340);
    const QImage image = ViewTesting::render(view.get());

    const auto check = [&](FormButton *button, const QColor &fill, const QColor &ink,
                           const QColor &outline) {
        const QRect at = placeOf(button, view.get());
        const qreal middle = at.center().y() + 0.5;
        // The fill, left of the centred content.
        QVERIFY(ViewTesting::near(ViewTesting::pixel(image, {at.left() + 8.0, middle}), fill));
        // The outline, on the left edge's middle (the corners are rounded).
        QVERIFY(
            ViewTesting::near(ViewTesting::pixel(image, {at.left() + 0.25, middle}), outline, 6));
        // The mark leads the title: ink in the square left of the title.
        const qreal start = at.left() + (at.width() - button->contentWidth()) / 2;
        QVERIFY(
            ViewTesting::inked(image, {start, middle - 8, button->markWidth() - 7, 16}, fill, ink));
        QVERIFY(ViewTesting::inked(image,
                                   {start + button->markWidth(), middle - 8,
                                    button->contentWidth() - button->markWidth(), 16},
                                   fill, ink));
    };
    // Apple: black on white, no visible outline, the apple mark.
    QCOMPARE(view->appleButton()->mark().symbol, u"apple.logo"_s);
    check(view->appleButton(), Qt::white, Qt::black, Qt::white);
    // Google: light on the secondary fill, the strong outline, a drawn "G".
    QCOMPARE(view->googleButton()->mark().kind, FormButton::Mark::Kind::LetterG);
    check(view->googleButton(), Theme::secondary(), Theme::text(), Theme::borderStrong());
}

void TestSignInView::fields()
{
    Rig &rig = newRig();
    const auto view = rig.view(true);
    showAt(view.get(), 340);
    Field *email = view->emailField();
    Field *password = view->passwordField();
    QCOMPARE(email->echoMode(), QLineEdit::Normal);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(email->font(), Fonts::sans(14, QFont::Normal));
    QCOMPARE(email->palette().color(QPalette::PlaceholderText), Theme::dim());

    // The focused field's outline is brand green at 70 %, the other stays the strong border.
    view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
    email->setFocus(Qt::OtherFocusReason);
    QVERIFY(email->hasFocus());
    QImage image = ViewTesting::render(view.get());
    ViewTesting::save(image, u"signin-field-focused"_s);
    const auto edge = [&](Field *field) {
        const QRect at = placeOf(field, view.get());
        return ViewTesting::pixel(image, {at.left() + 0.25, at.center().y() + 0.5});
    };
    QVERIFY(ViewTesting::near(
        edge(email), ViewTesting::over(Theme::withOpacity(Theme::brand(), 0.7), Theme::bg()), 6));
    QVERIFY(ViewTesting::near(edge(password), Theme::borderStrong(), 6));
    // Inside: the surface, with the placeholder starting 12 points in.
    const QRect at = placeOf(password, view.get());
    const qreal middle = at.center().y() + 0.5;
    QVERIFY(
        ViewTesting::near(ViewTesting::pixel(image, {at.left() + 6.0, middle}), Theme::surface()));
    const qreal bearing = QFontMetricsF(Fonts::sans(14)).leftBearing(u'P');
    // (Between the rounded corners, where only the outline and the text can be.)
    QVERIFY(!ViewTesting::inked(image, {at.left() + 2.0, at.top() + 11.0, 10 + bearing - 0.5, 16},
                                Theme::surface(), Theme::dim(), 0.3));
    QVERIFY(ViewTesting::inked(image, {at.left() + 12 + bearing, at.top() + 11.0, 1, 16},
                               Theme::surface(), Theme::dim()));

    password->setFocus(Qt::TabFocusReason);
    image = ViewTesting::render(view.get());
    QVERIFY(ViewTesting::near(edge(email), Theme::borderStrong(), 6));
    QVERIFY(ViewTesting::near(
        edge(password), ViewTesting::over(Theme::withOpacity(Theme::brand(), 0.7), Theme::bg()),
        6));

    // What is typed into the password field is not shown.
    QTest::keyClicks(password, u"hunter 2"_s);
    QCOMPARE(password->text(), u"hunter 2"_s);
    QVERIFY(!password->displayText().contains(u"hunter"_s));
}

void TestSignInView::keyboardAndNames()
{
    Rig &rig = newRig();
    const auto view = rig.view(false);
    showAt(view.get(), 420);
    view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(view.get()));

    const QList<QPair<QWidget *, QString>> order = {
        {view->appleButton(), u"Apple"_s},    {view->googleButton(), u"Google"_s},
        {view->emailField(), u"Email"_s},     {view->passwordField(), u"Password"_s},
        {view->signInButton(), u"Sign in"_s}, {view->accountLink(), u"Create one free"_s},
    };
    view->appleButton()->setFocus(Qt::TabFocusReason);
    for (qsizetype i = 0; i < order.size(); ++i) {
        QWidget *focused = QApplication::focusWidget();
        QCOMPARE(focused, order[i].first);
        QCOMPARE(accessibleName(focused), order[i].second);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    // Round again to the first control: the scroll area itself takes no stop.
    QCOMPARE(QApplication::focusWidget(), order.first().first);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), order.last().first);

    // Buttons read as buttons, fields as editable text.
    QCOMPARE(QAccessible::queryAccessibleInterface(view->appleButton())->role(),
             QAccessible::Button);
    QCOMPARE(QAccessible::queryAccessibleInterface(view->emailField())->role(),
             QAccessible::EditableText);
    QCOMPARE(QAccessible::queryAccessibleInterface(view->pitch())->role(), QAccessible::StaticText);
    QCOMPARE(accessibleName(view->pitch()), view->pitch()->text());
    QCOMPARE(accessibleName(view->cancelLink()), u"Cancel"_s);
}

void TestSignInView::scrollsWhenShort()
{
    Rig &rig = newRig();
    const auto view = rig.view(false);
    view->resize(420, 240);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QScrollBar *bar = view->scrollArea()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    // Nothing is squeezed to fit; it scrolls instead.
    QCOMPARE(view->emailField()->height(), 38);
    QCOMPARE(view->brandMark()->height(), 40);
    QVERIFY(view->pitch()->height() >= view->pitch()->heightForWidth(view->pitch()->width()));
}

void TestSignInView::validation_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("submit"); // "button", "return in email", "return in password"
    QTest::newRow("both empty, button") << QString() << QString() << u"button"_s;
    QTest::newRow("no password, return in email") << DemoEmail << QString() << u"return in email"_s;
    QTest::newRow("no email, return in password")
        << QString() << DemoPassword << u"return in password"_s;
    QTest::newRow("only spaces for the email") << u"   "_s << DemoPassword << u"button"_s;
}

void TestSignInView::validation()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, submit);
    Rig &rig = newRig();
    const auto view = rig.view(true);
    showAt(view.get(), 340);
    QSignalSpy busy(view.get(), &SignInView::busyChanged);
    QTest::keyClicks(view->emailField(), email);
    QTest::keyClicks(view->passwordField(), password);
    if (submit == u"button") {
        QTest::mouseClick(view->signInButton(), Qt::LeftButton);
    } else {
        QTest::keyClick(submit == u"return in email" ? view->emailField() : view->passwordField(),
                        Qt::Key_Return);
    }
    QCOMPARE(view->error(), std::optional<QString>(Missing));
    QVERIFY(view->errorLabel()->isVisible());
    QCOMPARE(view->errorLabel()->text(), Missing);
    QCOMPARE(busy.size(), 0);
    QVERIFY(!view->isBusy());
    // Nothing was sent, and the form keeps what was typed.
    QTest::qWait(50);
    QCOMPARE(rig.requestsTo(u"idp/"_s), 0);
    QCOMPARE(view->emailField()->text(), email);
    QCOMPARE(view->passwordField()->text(), password);
}

void TestSignInView::passwordSignIn()
{
    Rig &rig = newRig();
    const auto view = rig.view(false);
    showAt(view.get(), 420);
    QVERIFY(rig.store.needsSignIn());
    QSignalSpy needsSignIn(&rig.store, &FeedStore::needsSignInChanged);

    // Typed with spaces around and capitals; a password with a space inside.
    const QString password = u"a secret, with spaces "_s;
    rig.demo.service().addIdentity(
        DemoIdentity{u"spaced@morvantide.test"_s, password, DemoIdentity::State::Confirmed,
                     DemoAccount{u"spaced@morvantide.test"_s, u"pro"_s, true, {1, 2}}});
    QTest::keyClicks(view->emailField(), u"  Spaced@Morvantide.TEST "_s);
    QTest::keyClicks(view->passwordField(), password);
    QTest::keyClick(view->passwordField(), Qt::Key_Return);

    // Working: the button says so and the browser buttons wait; the fields stay editable.
    QVERIFY(view->isBusy());
    QCOMPARE(view->signInButton()->text(), u"Signing in..."_s);
    QVERIFY(!view->signInButton()->isEnabled());
    QVERIFY(!view->appleButton()->isEnabled());
    QVERIFY(!view->googleButton()->isEnabled());
    QVERIFY(view->emailField()->isEnabled() && !view->emailField()->isReadOnly());
    QVERIFY(view->passwordField()->isEnabled() && !view->passwordField()->isReadOnly());
    QVERIFY(!view->cancelLink()->isVisible()); // nothing waits for a browser

    QTRY_VERIFY(!view->isBusy());
    QCOMPARE(view->error(), std::nullopt);
    QCOMPARE(view->signInButton()->text(), u"Sign in"_s);

    // Sent: the address trimmed and in lower case, the password exactly as typed.
    const QList<QJsonObject> sent = rig.passwordSignIns();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().value(u"USERNAME"_s).toString(), u"spaced@morvantide.test"_s);
    QCOMPARE(sent.first().value(u"PASSWORD"_s).toString(), password);

    // The session holds the tokens the provider issued, and the store reloads the account.
    QVERIFY(rig.session.isSignedIn());
    QCOMPARE(rig.demo.service().accountForToken(rig.session.tokens()->idToken)->email,
             u"spaced@morvantide.test"_s);
    QTRY_VERIFY(rig.session.me().has_value());
    QCOMPARE(rig.session.me()->email, u"spaced@morvantide.test"_s);
    QVERIFY(!rig.store.needsSignIn());
    QCOMPARE(needsSignIn.size(), 1);

    // Once signed in, the password is not kept, and cannot be brought back by undo.
    QCOMPARE(view->passwordField()->text(), QString());
    QTest::keyClick(view->passwordField(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(view->passwordField()->text(), QString());
    QCOMPARE(view->emailField()->text(), u"  Spaced@Morvantide.TEST "_s);
}

void TestSignInView::failures_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("fault"); // "", "drop"
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong password") << DemoEmail << u"wrong-password"_s << QString() << Mismatch;
    // Not trimmed: the spaces are part of the password.
    QTest::newRow("password with a space more")
        << DemoEmail << (u" "_s + DemoPassword) << QString() << Mismatch;
    QTest::newRow("unconfirmed account")
        << u"unconfirmed@morvantide.test"_s << DemoPassword << QString()
        << u"Confirm your email on "_s + Config::siteDisplayHost() +
               u" first, then sign in here."_s;
    QTest::newRow("connection dropped")
        << DemoEmail << DemoPassword << u"drop"_s
        << u"Can't reach the sign-in service. Check your connection."_s;
}

void TestSignInView::failures()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    Rig &rig = newRig();
    const auto view = rig.view(true);
    showAt(view.get(), 340);
    if (fault == u"drop") {
        rig.demo.service().forceFault(DemoFault::Kind::DropInHeaders, DemoFault::UntilCleared,
                                      u"idp/"_s);
    }
    QTest::keyClicks(view->emailField(), email);
    QTest::keyClicks(view->passwordField(), password);
    QTest::mouseClick(view->signInButton(), Qt::LeftButton);
    QVERIFY(view->isBusy());
    QTRY_VERIFY(!view->isBusy());

    // (A dropped connection is sent again by the network layer before it gives up.)
    QVERIFY(!rig.passwordSignIns().isEmpty());
    QCOMPARE(rig.passwordSignIns().last().value(u"PASSWORD"_s).toString(), password);
    QCOMPARE(view->error(), std::optional<QString>(message));
    QVERIFY(view->errorLabel()->isVisible());
    QCOMPARE(view->errorLabel()->text(), message);
    QCOMPARE(view->signInButton()->text(), u"Sign in"_s);
    QVERIFY(view->signInButton()->isEnabled());
    QVERIFY(view->appleButton()->isEnabled() && view->googleButton()->isEnabled());
    QVERIFY(!rig.session.isSignedIn());
    // Both stay, to be corrected and sent again.
    QCOMPARE(view->emailField()->text(), email);
    QCOMPARE(view->passwordField()->text(), password);

    // The error shows in red under the form.
    const QImage image = ViewTesting::render(view.get());
    QVERIFY(ViewTesting::inked(image, QRectF(placeOf(view->errorLabel(), view.get())), Theme::bg(),
                               Theme::down()));

    // A later attempt clears the message at once, and succeeds: the password typed over the
    // one kept.
    rig.demo.service().clearFaults();
    view->emailField()->setText(DemoEmail);
    view->passwordField()->setFocus();
    QTest::keyClick(view->passwordField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(view->passwordField(), DemoPassword);
    QCOMPARE(view->passwordField()->text(), DemoPassword);
    QTest::keyClick(view->emailField(), Qt::Key_Return);
    QVERIFY(view->isBusy());
    QCOMPARE(view->error(), std::nullopt);
    QVERIFY(!view->errorLabel()->isVisible());
    QTRY_VERIFY(!view->isBusy());
    QCOMPARE(view->error(), std::nullopt);
    QVERIFY(rig.session.isSignedIn());
}

void TestSignInView::busyWhileTheProviderIsSlow()
{
    // The provider answers late: the view stays busy as long as it takes.
    Rig &rig = newRig();
    const auto view = rig.view(false);
    showAt(view.get(), 420);
    rig.demo.service().forceFault(DemoFault::Kind::Stall, 1, u"idp/"_s);
    QTest::keyClicks(view->emailField(), DemoEmail);
    QTest::keyClicks(view->passwordField(), DemoPassword);
    QTest::mouseClick(view->signInButton(), Qt::LeftButton);
    QTRY_COMPARE(rig.demo.service().stalledRequests(), 1);
    QTest::qWait(100);
    QVERIFY(view->isBusy());
    QCOMPARE(view->signInButton()->text(), u"Signing in..."_s);
    QVERIFY(!rig.session.isSignedIn());

    // Clicks on the disabled buttons do nothing.
    QTest::mouseClick(view->signInButton(), Qt::LeftButton);
    QTest::mouseClick(view->googleButton(), Qt::LeftButton);
    QCOMPARE(rig.browser.opened().size(), 0);

    rig.demo.service().clearFaults();
    QTRY_VERIFY(!view->isBusy());
    QVERIFY(rig.session.isSignedIn());
    QCOMPARE(rig.passwordSignIns().size(), 1);
}

void TestSignInView::finishesAfterTheViewIsGone()
{
    // The popup closes while the provider has not answered yet: the tokens still reach the
    // session and the store still reloads.
    Rig &rig = newRig();
    auto view = rig.view(false);
    rig.demo.service().forceFault(DemoFault::Kind::Stall, 1, u"idp/"_s);
    QTest::keyClicks(view->emailField(), DemoEmail);
    QTest::keyClicks(view->passwordField(), DemoPassword);
    QTest::keyClick(view->passwordField(), Qt::Key_Return);
    QTRY_COMPARE(rig.demo.service().stalledRequests(), 1);
    view.reset();

    rig.demo.service().clearFaults();
    QTRY_VERIFY(rig.session.isSignedIn());
    QTRY_VERIFY(rig.session.me().has_value());
    QCOMPARE(rig.session.me()->email, DemoEmail);
    QVERIFY(!rig.store.needsSignIn());
}

void TestSignInView::browserSignIn_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("provider");
    QTest::newRow("Apple") << u"Apple"_s << u"SignInWithApple"_s;
    QTest::newRow("Google") << u"Google"_s << u"Google"_s;
}

void TestSignInView::browserSignIn()
{
    QFETCH(QString, button);
    QFETCH(QString, provider);
    Rig &rig = newRig();
    const auto view = rig.view(false);
    showAt(view.get(), 420);
    QTest::mouseClick(button == u"Apple" ? view->appleButton() : view->googleButton(),
                      Qt::LeftButton);
    QVERIFY(view->isBusy());
    QVERIFY(!view->appleButton()->isEnabled() && !view->googleButton()->isEnabled());

    // The stand-in browser walks the hosted pages back to the application.
    QTRY_VERIFY_WITH_TIMEOUT(!view->isBusy(), 10000);
    QCOMPARE(rig.browser.failure(), QString());
    QCOMPARE(view->error(), std::nullopt);
    QCOMPARE(rig.browser.opened().size(), 1);
    QCOMPARE(QUrlQuery(rig.browser.opened().first()).queryItemValue(u"identity_provider"_s),
             provider);
    QCOMPARE(rig.requestsTo(u"auth/oauth2/token"_s), 1);
    QVERIFY(rig.session.isSignedIn());
    QVERIFY(rig.demo.service().accountForToken(rig.session.tokens()->idToken).has_value());
    QTRY_VERIFY(rig.session.me().has_value());
    QVERIFY(!rig.store.needsSignIn());
    QVERIFY(!view->cancelLink()->isVisible());
}

void TestSignInView::cancelBrowserSignIn()
{
    // The browser opens and the user walks away: the view waits, with a way out.
    Rig &rig = newRig();
    rig.browser.setWalks(false);
    const auto view = rig.view(true);
    showInPanel(view.get());
    QTest::mouseClick(view->googleButton(), Qt::LeftButton);
    QVERIFY(view->isBusy());
    QVERIFY(rig.flow.isPending());
    QVERIFY(view->cancelLink()->isVisible());
    QCOMPARE(view->cancelLink()->text(), u"Cancel"_s);
    // Beside the busy button, on its middle line.
    const QRect button = placeOf(view->signInButton(), view.get());
    const QRect cancel = placeOf(view->cancelLink(), view.get());
    QCOMPARE(cancel.left() - button.right() - 1, 10);
    QCOMPARE(cancel.right(), 340 - 12 - 1);
    QVERIFY(std::abs(cancel.center().y() - button.center().y()) <= 1);
    ViewTesting::save(ViewTesting::render(view.get()), u"signin-compact-browser-waiting"_s);

    QTest::mouseClick(view->cancelLink(), Qt::LeftButton);
    QTRY_VERIFY(!view->isBusy());
    QCOMPARE(view->error(), std::optional<QString>(Cancelled));
    QVERIFY(!rig.flow.isPending());
    QVERIFY(!view->cancelLink()->isVisible());
    QVERIFY(!rig.session.isSignedIn());
    QCOMPARE(rig.requestsTo(u"auth/oauth2/token"_s), 0);
    // The form's button fills the row again. The panel holds the form with its error line, so
    // no scroll bar comes to take width from it once the layout has settled.
    QTRY_VERIFY(view->errorLabel()->isVisible());
    QVERIFY2(view->naturalHeight(PanelWidth) <= PanelContentHeight,
             qPrintable(QString::number(view->naturalHeight(PanelWidth))));
    QTRY_COMPARE(view->signInButton()->width(), 340 - 2 * 12);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(!view->scrollArea()->verticalScrollBar()->isVisible());
    QCOMPARE(view->signInButton()->width(), 340 - 2 * 12);
}

void TestSignInView::browserSignInFails()
{
    // The hosted pages come back, but the code exchange is refused.
    Rig &rig = newRig();
    rig.demo.service().forceStatus(500, 1, u"auth/oauth2/token"_s);
    const auto view = rig.view(true);
    showAt(view.get(), 340);
    QTest::mouseClick(view->appleButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!view->isBusy(), 10000);
    QCOMPARE(view->error(), std::optional<QString>(u"Sign-in failed. Please try again."_s));
    QVERIFY(view->errorLabel()->isVisible());
    QVERIFY(!rig.session.isSignedIn());
    QVERIFY(view->appleButton()->isEnabled());
}

void TestSignInView::createAccountOpensSignUp()
{
    Rig &rig = newRig();
    rig.browser.setWalks(false);
    const auto view = rig.view(true);
    QTest::mouseClick(view->accountLink(), Qt::LeftButton);
    QCOMPARE(rig.browser.opened(), QList<QUrl>{Site::url(u"signup"_s)});
    QVERIFY(rig.browser.opened().constFirst().toString().startsWith(Config::siteBase().toString()));
    QVERIFY(rig.browser.opened().constFirst().path().endsWith(u"/signup"_s));
    QVERIFY(!view->isBusy());
}

void TestSignInView::renders_data()
{
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QString>("state"); // "idle", "busy", "failed"
    QTest::addColumn<qreal>("ratio");
    for (const bool compact : {false, true}) {
        for (const QString &state : {u"idle"_s, u"busy"_s, u"failed"_s}) {
            const QString name = u"signin-%1-%2"_s.arg(compact ? u"compact"_s : u"full"_s, state);
            QTest::newRow(qPrintable(name)) << compact << state << 2.0;
        }
    }
    QTest::newRow("signin-full-idle@1x") << false << u"idle"_s << 1.0;
}

void TestSignInView::renders()
{
    QFETCH(bool, compact);
    QFETCH(QString, state);
    QFETCH(qreal, ratio);
    Rig &rig = newRig();
    const auto view = rig.view(compact);
    const int width = compact ? 340 : 420;
    showAt(view.get(), width);
    if (state == u"busy") {
        rig.demo.service().forceFault(DemoFault::Kind::Stall, 1, u"idp/"_s);
    }
    if (state != u"idle") {
        QTest::keyClicks(view->emailField(), DemoEmail);
        QTest::keyClicks(view->passwordField(),
                         state == u"busy" ? DemoPassword : u"wrong-password"_s);
        QTest::keyClick(view->passwordField(), Qt::Key_Return);
    }
    if (state == u"busy") {
        QTRY_COMPARE(rig.demo.service().stalledRequests(), 1);
    } else {
        QTRY_VERIFY(!view->isBusy());
    }
    // No field shows the focus outline in the pictures.
    if (QWidget *focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    showAt(view.get(), width);
    const QImage image = ViewTesting::render(view.get(), ratio);
    ViewTesting::save(image, QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(image.size(), view->size() * ratio);

    // The form's button: brand green, faded while busy.
    const QRect button = placeOf(view->signInButton(), view.get());
    const QColor fill = ViewTesting::pixel(image, {button.left() + 12.0, button.top() + 6.0});
    const QColor brand =
        state == u"busy" ? ViewTesting::over(Theme::withOpacity(Theme::brand(), 0.5), Theme::bg())
                         : Theme::brand();
    QVERIFY2(ViewTesting::near(fill, brand, 3), qPrintable(fill.name()));
    QCOMPARE(view->errorLabel()->isVisible(), state == u"failed");
    if (state == u"busy") {
        rig.demo.service().clearFaults();
        QTRY_VERIFY(!view->isBusy());
    }
}

QTEST_MAIN(TestSignInView)
#include "tst_sign_in_view.moc"
