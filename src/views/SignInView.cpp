#include "SignInView.h"

#include "views/controls/QuietScrollBar.h"

#include "SitePages.h"
#include "views/controls/CapsuleButton.h"
#include "views/controls/Field.h"
#include "views/controls/FormButton.h"
#include "views/look/AccessibleRoles.h"
#include "views/look/BrandMark.h"
#include "views/look/Fonts.h"
#include "views/look/Theme.h"
#include "views/text/Paragraph.h"

#include "auth/Cognito.h"
#include "auth/OAuthFlow.h"
#include "auth/Session.h"
#include "feed/FeedStore.h"
#include "service/Error.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString Title = QStringLiteral("Your stocks, as the news breaks");
const QString Pitch =
    QStringLiteral("Sign in with your Morvantide account to see stories on the stocks you follow "
                   "and get a desktop alert for each one.");
const QString SignIn = QStringLiteral("Sign in");
const QString SigningIn = QStringLiteral("Signing in...");
const QString MissingInput = QStringLiteral("Enter your email and password.");
const QString Failed = QStringLiteral("Sign-in failed. Please try again.");

// Plain text at the font's exact size (the design's half sizes among them), wrapping when the
// width is short of it.
Paragraph *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    return new Paragraph(text, font, color, 0, parent);
}

// A link: its text in colour, no fill, no padding.
CapsuleButton *link(const QString &text, const QColor &color, std::function<void()> action,
                    QWidget *parent)
{
    return new CapsuleButton(
        text,
        CapsuleButton::plain(Fonts::sans(SignInView::AccountFontSize, QFont::Medium), color,
                             Qt::transparent, 0, 0),
        std::move(action), parent);
}

// One of the separator's two lines, stretching to its side.
QWidget *rule(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A plain QWidget draws nothing of its own, so the visible line is its background, filled with
    // the Window colour set below.
    line->setAutoFillBackground(true);
    QPalette colors = line->palette();
    colors.setColor(QPalette::Window, Theme::border());
    line->setPalette(colors);
    return line;
}

// Unicode counts a tab as a control character, not a space separator, so it needs its own test.
// Line breaks match neither test and stay.
bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

// Moves both ends inwards past the blanks, then cuts once. For " Ab " start stops at 1 and end at
// 3, so mid(1, 2) gives "ab". If everything is blank, start reaches end and the result is empty,
// which sign() treats as missing input.
QString SignInView::cleanEmail(const QString &typed)
{
    qsizetype start = 0;
    qsizetype end = typed.size();
    while (start < end && isSpaceOrTab(typed.at(start))) {
        ++start;
    }
    while (end > start && isSpaceOrTab(typed.at(end - 1))) {
        --end;
    }
    return typed.mid(start, end - start).toLower();
}

SignInView::SignInView(FeedStore *store, Cognito *cognito, OAuthFlow *browserSignIn,
                       BrowserOpener *opener, bool compact, QWidget *parent)
    : QWidget(parent), m_store(store), m_cognito(cognito), m_browserSignIn(browserSignIn),
      m_opener(opener), m_compact(compact)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QuietScrollBar::apply(m_scroll->verticalScrollBar());
    // The controls take the focus, not the area around them.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    const int padding = int(compact ? CompactPadding : Padding);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(int(Spacing));

    // Created in the order Tab walks through them.
    if (!compact) {
        m_brandMark = new BrandMark(BrandMarkSize, content);
        stack->addWidget(m_brandMark, 0, Qt::AlignLeft);
        stack->addSpacing(int(BrandMarkGap));

        QFont titleFont = Fonts::display(TitleSize, QFont::Bold);
        titleFont.setLetterSpacing(QFont::AbsoluteSpacing, TitleTracking);
        m_title = label(Title, titleFont, Theme::text(), content);
        stack->addWidget(m_title);

        m_pitch = new Paragraph(Pitch, Fonts::sans(PitchSize, QFont::Normal), Theme::muted(),
                                PitchLineSpacing, content);
        stack->addWidget(m_pitch);
        stack->addSpacing(int(PitchGap));
    }

    auto *providers = new QHBoxLayout;
    providers->setSpacing(int(ProviderSpacing));
    m_apple = provider(QStringLiteral("SignInWithApple"), QStringLiteral("Apple"),
                       QStringLiteral("apple.logo"), true, content);
    m_google =
        provider(QStringLiteral("Google"), QStringLiteral("Google"), QString(), false, content);
    providers->addWidget(m_apple, 1, Qt::AlignVCenter);
    providers->addWidget(m_google, 1, Qt::AlignVCenter);
    stack->addLayout(providers);

    auto *separator = new QHBoxLayout;
    separator->setSpacing(int(SeparatorSpacing));
    separator->setContentsMargins(0, int(SeparatorPaddingY), 0, int(SeparatorPaddingY));
    m_or = label(QStringLiteral("or"), Fonts::sans(SeparatorFontSize, QFont::Normal), Theme::dim(),
                 content);
    separator->addWidget(rule(content), 1, Qt::AlignVCenter);
    separator->addWidget(m_or, 0, Qt::AlignVCenter);
    separator->addWidget(rule(content), 1, Qt::AlignVCenter);
    stack->addLayout(separator);

    m_email = new Field(
        QStringLiteral("Email"), false, [this] { sign(); }, content);
    stack->addWidget(m_email);
    m_password = new Field(
        QStringLiteral("Password"), true, [this] { sign(); }, content);
    stack->addWidget(m_password);

    auto *submit = new QHBoxLayout;
    submit->setSpacing(int(CancelSpacing));
    m_signIn = new FormButton(
        SignIn,
        FormButton::Look{Fonts::sans(ButtonFontSize, QFont::DemiBold), Theme::onBrand(),
                         Theme::brand(), Qt::transparent},
        FormButton::Mark{}, [this] { sign(); }, content);
    m_cancel = link(
        QStringLiteral("Cancel"), Theme::muted(),
        [this] {
            if (m_browserSignIn) {
                m_browserSignIn->cancel();
            }
        },
        content);
    m_cancel->setAccessibleDescription(QStringLiteral("Stop waiting for the browser sign-in"));
    m_cancel->hide();
    submit->addWidget(m_signIn, 1);
    submit->addWidget(m_cancel, 0, Qt::AlignVCenter);
    stack->addLayout(submit);

    m_errorLabel =
        label(QString(), Fonts::sans(ErrorFontSize, QFont::Normal), Theme::down(), content);
    // Read out as it appears.
    // A screen reader speaks a notification as it shows (an alert it leaves unsaid).
    AccessibleRoles::setRole(m_errorLabel, QAccessible::Notification);
    m_errorLabel->hide();
    stack->addWidget(m_errorLabel);

    auto *account = new QHBoxLayout;
    account->setSpacing(int(AccountSpacing));
    account->setContentsMargins(0, int(AccountGap), 0, 0);
    m_accountPrompt = label(QStringLiteral("No account?"),
                            Fonts::sans(AccountFontSize, QFont::Medium), Theme::dim(), content);
    m_accountLink = link(
        QStringLiteral("Create one free"), Theme::brand(),
        [this] { openSite(m_opener, QStringLiteral("signup")); }, content);
    account->addWidget(m_accountPrompt, 0, Qt::AlignVCenter);
    account->addWidget(m_accountLink, 0, Qt::AlignVCenter);
    account->addStretch(1);
    stack->addLayout(account);
    // The stack stays at the top; what is left of the height lies below it.
    stack->addStretch(1);

    m_scroll->setWidget(content);
    // The feed's background shows through (the area would fill its content otherwise).
    content->setAutoFillBackground(false);

    if (m_browserSignIn) {
        connect(m_browserSignIn, &OAuthFlow::pendingChanged, this, &SignInView::updateCancel);
    }
}

// heightForWidth() answers with a negative number when the layout's height does not depend on its
// width; the size hint's height stands in then.
int SignInView::naturalHeight(int width) const
{
    QWidget *content = m_scroll->widget();
    const int forWidth = content->heightForWidth(width);
    return forWidth >= 0 ? forWidth : content->sizeHint().height();
}

// name is what the flow receives and title is what the user reads; the two can differ, as
// "SignInWithApple" and "Apple" do. An empty symbol selects the letter mark.
FormButton *SignInView::provider(const QString &name, const QString &title, const QString &symbol,
                                 bool light, QWidget *parent)
{
    const FormButton::Look look =
        light ? FormButton::Look{Fonts::sans(ProviderFontSize, QFont::DemiBold), Qt::black,
                                 Qt::white, Qt::transparent}
              : FormButton::Look{Fonts::sans(ProviderFontSize, QFont::DemiBold), Theme::text(),
                                 Theme::secondary(), Theme::borderStrong()};
    FormButton::Mark mark;
    if (symbol.isEmpty()) {
        mark.kind = FormButton::Mark::Kind::LetterG;
    } else {
        mark.kind = FormButton::Mark::Kind::Symbol;
        mark.symbol = symbol;
    }
    auto *button = new FormButton(
        title, look, mark,
        [this, name] {
            // The operation captures the flow and not the view, since it can still be running when
            // the view is gone. A null flow is not dereferenced: run() returns before the
            // operation is called.
            OAuthFlow *flow = m_browserSignIn;
            run([flow, name] { return flow->signIn(name); }, Kind::Browser);
        },
        parent);
    // Equal halves of the row, whatever the titles.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    button->setAccessibleDescription(QStringLiteral("Sign in with %1 in your browser").arg(title));
    return button;
}

void SignInView::sign()
{
    // Return in a field while an attempt runs sends nothing more.
    if (m_busy) {
        return;
    }
    // Only the e-mail is tidied; the password goes out exactly as typed, and one made of spaces
    // counts as input.
    const QString email = cleanEmail(m_email->text());
    const QString password = m_password->text();
    if (email.isEmpty() || password.isEmpty()) {
        setError(MissingInput);
        return;
    }
    // A local copy lets the operation hold the Cognito pointer without touching the view, which
    // may be destroyed before it finishes.
    Cognito *cognito = m_cognito;
    run([cognito, email, password] { return cognito->signIn(email, password); }, Kind::Password,
        password);
}

// Puts the form into its busy state and starts the attempt without waiting for it. password is
// what was sent, kept so finish() can tell whether the field has changed since; browser attempts
// leave it empty.
void SignInView::run(Operation operation, Kind kind, const QString &password)
{
    if (kind == Kind::Browser && !m_browserSignIn) {
        return;
    }
    // This has to come before the attempt: a QCoro task runs at once up to its first suspension,
    // so an early failure can reach finish() before attempt() returns. Set afterwards, the busy
    // state would never be lifted.
    setBusy(true);
    // Clearing the old message also lets the same one appear again, because setError() ignores a
    // value equal to the current one.
    setError(std::nullopt);
    if (kind == Kind::Browser) {
        // Counted before updateCancel(), which shows the link only for a browser attempt of this
        // view's own.
        ++m_browserAttempts;
        updateCancel();
    }
    attempt(QPointer<SignInView>(this), m_store, std::move(operation), kind, password);
}

QCoro::Task<> SignInView::attempt(QPointer<SignInView> view, FeedStore *store, Operation operation,
                                  Kind kind, QString password)
{
    std::optional<QString> failure;
    try {
        const Tokens tokens = co_await operation();
        QPointer<QWidget> window = view ? view->window() : nullptr;
        store->session()->set(tokens);
        store->signedInChanged();
        if (window) {
            AccessibleRoles::announce(window, QStringLiteral("Signed in"));
        }
    } catch (const Error &error) {
        failure = error.message();
    } catch (const std::exception &) {
        failure = Failed;
    }
    if (view) {
        view->finish(kind, std::move(failure), password);
    }
}

// Undoes what run() did, on success as well as on failure. A success passes no failure, which
// leaves the error label hidden.
void SignInView::finish(Kind kind, std::optional<QString> failure, const QString &password)
{
    if (kind == Kind::Browser) {
        --m_browserAttempts;
    }
    // A failed attempt keeps what was typed, to be corrected and sent again. Once the
    // password has signed in, the field lets go of it (unless something new was typed
    // meanwhile); setting the text also drops the field's undo history.
    if (kind == Kind::Password && !failure && m_password->text() == password) {
        m_password->setText(QString());
    }
    setError(std::move(failure));
    setBusy(false);
    // Comes last, since it reads both the attempt count and the busy flag changed above.
    updateCancel();
}

void SignInView::hideEvent(QHideEvent *event)
{
    // A password on its way keeps the field until its answer, which clears it on success.
    if (!m_busy) {
        m_password->setText(QString());
    }
    QWidget::hideEvent(event);
}

// Switches the three buttons together and looks after the keyboard focus around the change. The
// focus must be moved before the buttons are disabled, and can be given back only once they are
// enabled again.
void SignInView::setBusy(bool busy)
{
    if (busy == m_busy) {
        return;
    }
    m_busy = busy;
    // A button that is disabled with the focus would pass it on to the next one ("Create one
    // free", which the next Return would open): the form holds it meanwhile, and the button
    // gets it back.
    QWidget *focus = QApplication::focusWidget();
    if (busy && (focus == m_signIn || focus == m_apple || focus == m_google)) {
        m_focusBeforeBusy = focus;
        // Remembered so that the focus returns with the matching reason: Tab if the keyboard had
        // put it there, a neutral one otherwise.
        m_focusFromKeyboard = static_cast<PlainButton *>(focus)->hasKeyboardFocus();
        setFocus(Qt::OtherFocusReason);
    }
    m_apple->setEnabled(!busy);
    m_google->setEnabled(!busy);
    m_signIn->setEnabled(!busy);
    m_signIn->setTitle(busy ? SigningIn : SignIn);
    if (!busy && m_focusBeforeBusy) {
        // The form still having the focus means the user has not moved it during the attempt. If
        // it has gone elsewhere, such as into a field, it is left there.
        if (QApplication::focusWidget() == this) {
            m_focusBeforeBusy->setFocus(m_focusFromKeyboard ? Qt::TabFocusReason
                                                            : Qt::OtherFocusReason);
        }
        // Forgotten in either case, so a later attempt started from a field does not send the
        // focus to an old button.
        m_focusBeforeBusy = nullptr;
    }
    Q_EMIT busyChanged();
}

// The one place that changes m_error, so the label and the signal follow it. An unchanged value
// returns early, without another signal or scroll.
void SignInView::setError(std::optional<QString> error)
{
    if (error == m_error) {
        return;
    }
    m_error = std::move(error);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    if (m_error) {
        // Once laid out: the whole message in view (below the fold of a short form it would
        // show cut off, or not at all). As an alert it is read out as it shows.
        QTimer::singleShot(0, this, [this] {
            if (m_errorLabel->isVisible()) {
                m_scroll->ensureWidgetVisible(m_errorLabel, 0, int(Spacing));
            }
        });
    }
    Q_EMIT errorChanged();
}

// The flow is shared, so its pending state alone could belong to a sign-in started elsewhere; the
// attempt count ties the link to this view.
void SignInView::updateCancel()
{
    const bool waiting =
        m_busy && m_browserAttempts > 0 && m_browserSignIn && m_browserSignIn->isPending();
    m_cancel->setVisible(waiting);
}
