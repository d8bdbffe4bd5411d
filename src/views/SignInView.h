#pragma once

#include "auth/Tokens.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class BrandMark;
class BrowserOpener;
class CapsuleButton;
class Cognito;
class FeedStore;
class Field;
class FormButton;
class OAuthFlow;
class Paragraph;
class QScrollArea;

//! What the feed shows instead of stories while a signed-in user is needed: a short pitch (full
//! layout only), browser sign-in through Apple or Google, the e-mail and password form and a
//! link to create an account. A sign-in that succeeds hands its tokens to the session and has
//! the store reload; the feed then replaces this view.
//!
//! The browser sign-in is the application's one flow, which receives the "morvantide" URLs; a
//! browser tab cannot say that the user gave up, so while one is pending a "Cancel" link beside
//! the form's button ends it.
class SignInView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)

public:

    static constexpr qreal Padding = 24;
    static constexpr qreal CompactPadding = 12;
    static constexpr qreal Spacing = 10;
    static constexpr qreal BrandMarkSize = 40;
    static constexpr qreal BrandMarkGap = 4;
    static constexpr qreal TitleSize = 21;
    static constexpr qreal TitleTracking = -0.4;
    static constexpr qreal PitchSize = 13;
    static constexpr qreal PitchLineSpacing = 2;
    static constexpr qreal PitchGap = 8;
    static constexpr qreal ProviderSpacing = 8;
    static constexpr qreal ProviderFontSize = 13.5;
    static constexpr qreal SeparatorSpacing = 10;
    static constexpr qreal SeparatorPaddingY = 4;
    static constexpr qreal SeparatorFontSize = 11.5;
    static constexpr qreal ButtonFontSize = 14;
    static constexpr qreal ErrorFontSize = 12;
    static constexpr qreal AccountFontSize = 12.5;
    static constexpr qreal AccountSpacing = 4;
    static constexpr qreal AccountGap = 4;
    //! Between the busy button and the "Cancel" link.
    static constexpr qreal CancelSpacing = 10;

    //! The address as it is sent: spaces and tabs (no line breaks) trimmed at both ends, in
    //! lower case.
    static QString cleanEmail(const QString &typed);

    //! cognito signs in with a password; browserSignIn is the application's browser sign-in;
    //! opener shows the sign-up page. compact: the floating panel's layout.
    SignInView(FeedStore *store, Cognito *cognito, OAuthFlow *browserSignIn, BrowserOpener *opener,
               bool compact, QWidget *parent = nullptr);

    bool isCompact() const { return m_compact; }
    //! A sign-in is running.
    bool isBusy() const { return m_busy; }
    //! The message under the form, when there is one.
    const std::optional<QString> &error() const { return m_error; }

    //! The height that shows everything at this width, without scrolling.
    int naturalHeight(int width) const;

    BrandMark *brandMark() const { return m_brandMark; }
    Paragraph *titleLabel() const { return m_title; }
    Paragraph *pitch() const { return m_pitch; }
    FormButton *appleButton() const { return m_apple; }
    FormButton *googleButton() const { return m_google; }
    Paragraph *separatorLabel() const { return m_or; }
    Field *emailField() const { return m_email; }
    Field *passwordField() const { return m_password; }
    FormButton *signInButton() const { return m_signIn; }
    CapsuleButton *cancelLink() const { return m_cancel; }
    Paragraph *errorLabel() const { return m_errorLabel; }
    Paragraph *accountPrompt() const { return m_accountPrompt; }
    CapsuleButton *accountLink() const { return m_accountLink; }
    QScrollArea *scrollArea() const { return m_scroll; }

Q_SIGNALS:
    void busyChanged();
    void errorChanged();

protected:
    //! The window closed (or the form gave way): a password typed and not sent is dropped, so
    //! that the next opening never starts in a field holding a stale half of one. The e-mail
    //! stays.
    void hideEvent(QHideEvent *event) override;

private:
    using Operation = std::function<QCoro::Task<Tokens>()>;
    enum class Kind { Password, Browser };

    //! Validates the form and starts a password sign-in.
    void sign();
    //! Runs one sign-in attempt: busy while it runs, its message under the form when it fails.
    void run(Operation operation, Kind kind, const QString &password = {});
    //! One browser sign-in button.
    FormButton *provider(const QString &name, const QString &title, const QString &symbol,
                         bool light, QWidget *parent);
    //! Runs to the end even when the view is gone: the session and the store still learn of a
    //! sign-in that succeeds after the popup closed.
    static QCoro::Task<> attempt(QPointer<SignInView> view, FeedStore *store, Operation operation,
                                 Kind kind, QString password);
    void finish(Kind kind, std::optional<QString> failure, const QString &password);

    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void updateCancel();

    FeedStore *m_store;
    Cognito *m_cognito;
    OAuthFlow *m_browserSignIn;
    BrowserOpener *m_opener;
    bool m_compact;
    bool m_busy = false;
    //! The button that had the focus when it was disabled for the attempt, and whether the
    //! keyboard had put it there: it gets the focus back when the attempt ends.
    QPointer<QWidget> m_focusBeforeBusy;
    bool m_focusFromKeyboard = false;
    std::optional<QString> m_error;
    int m_browserAttempts = 0;

    QScrollArea *m_scroll = nullptr;
    BrandMark *m_brandMark = nullptr;
    Paragraph *m_title = nullptr;
    Paragraph *m_pitch = nullptr;
    FormButton *m_apple = nullptr;
    FormButton *m_google = nullptr;
    Paragraph *m_or = nullptr;
    Field *m_email = nullptr;
    Field *m_password = nullptr;
    FormButton *m_signIn = nullptr;
    CapsuleButton *m_cancel = nullptr;
    Paragraph *m_errorLabel = nullptr;
    Paragraph *m_accountPrompt = nullptr;
    CapsuleButton *m_accountLink = nullptr;
};
