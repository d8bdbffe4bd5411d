#pragma once

#include "Mode.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class BrowserOpener;
class Clock;
class Cognito;
class FeedStore;
class FoldedStory;
class LoginItem;
class MenuHeader;
class Message;
class OAuthFlow;
class PanelSwitch;
class OverlayHeader;
class QSettings;
class QVBoxLayout;
class SignInView;
class StoryList;
class UpdateCheck;
class WelcomeNote;

//! What the feed view's parts need besides the store and the floating panel. clock drives the
//! live pill and the 30-second clocks; settings holds the preferences the store reads
//! ("welcomed", "overlayOpacity", "notify"). loginItem and updateCheck may be null.
struct FeedViewDeps
{
    Clock *clock = nullptr;
    QSettings *settings = nullptr;
    BrowserOpener *opener = nullptr;
    Cognito *cognito = nullptr;
    OAuthFlow *browserSignIn = nullptr;
    LoginItem *loginItem = nullptr;
    UpdateCheck *updateCheck = nullptr;
};

//! The one view of the feed, hosted by the popup (menu mode) and by the floating panel (overlay
//! mode) over the same store: a header, then either the newest story alone (the folded floating
//! feed) or the welcome note and the body — the sign-in form, the note that no company is
//! followed, the stories, an error, loading or empty. It keeps no feed state: it follows the
//! store's, the panel's and the preferences' changes, rebuilding only the part that changed.
class FeedView : public QWidget
{
    Q_OBJECT

public:
    //! The body's states, in the order in which they win.
    enum class Content { signIn, noFollows, list, error, loading, empty };

    static Content contentOf(bool needsSignIn, bool noFollows, bool hasItems, bool hasError,
                             bool loading);
    //! The text of the note shown while no company is followed.
    static QString noFollowsText();

    //! overlay may be null: no floating panel (the view then never folds and its panel buttons
    //! do nothing).
    FeedView(FeedStore *store, Mode mode, PanelSwitch *overlay, const FeedViewDeps &deps,
             QWidget *parent = nullptr);
    ~FeedView() override;

    Mode mode() const { return m_mode; }
    //! The header: the menu header in menu mode, the overlay header in overlay mode.
    QWidget *header() const { return m_header; }
    MenuHeader *menuHeader() const;
    OverlayHeader *overlayHeader() const;
    //! The welcome note while it shows.
    WelcomeNote *welcomeNote() const;
    //! The folded feed while it shows.
    FoldedStory *foldedStory() const { return m_folded; }
    //! The body's state; none while folded.
    std::optional<Content> content() const { return m_content; }
    //! The body's widget; none while folded.
    QWidget *body() const { return m_body; }
    SignInView *signInView() const;
    //! Gives the focus to the first thing the user acts on as the view opens: the e-mail field
    //! of the sign-in form, or the top story (the list scrolled to the top); the chosen feed's
    //! chip is scrolled into view.
    void focusFirst(Qt::FocusReason reason);
    StoryList *storyList() const;
    Message *message() const;
    //! The background's opacity: the preference in overlay mode, 1 in menu mode.
    qreal backgroundOpacity() const;

public Q_SLOTS:
    //! The preferences "welcomed" or "overlayOpacity" changed elsewhere (the other host's
    //! settings menu): show them.
    void preferencesChanged();

Q_SIGNALS:
    //! The settings menu wrote a new opacity; the other host's view shows it at once.
    void overlayOpacityChanged(qreal opacity);
    //! A part of the view handed an address to the browser (a story, a company, a site page):
    //! the browser's window is about to take the focus.
    void pageOpened();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct BodyKey
    {
        Content content;
        QString text; //!< the error text, for the error state
        bool operator==(const BodyKey &) const = default;
    };

    bool showsFolded() const;
    void sync();
    void syncWelcome(bool folded);
    QWidget *makeBody(Content content);

    class OpenerRelay;

    FeedStore *m_store;
    //! What the view's parts open pages through: the given opener, telling pageOpened.
    std::unique_ptr<OpenerRelay> m_relay;
    Mode m_mode;
    QPointer<PanelSwitch> m_overlay;
    FeedViewDeps m_deps;
    QVBoxLayout *m_stack;
    QWidget *m_header;
    QPointer<WelcomeNote> m_welcome;
    FoldedStory *m_folded = nullptr;
    QWidget *m_body = nullptr;
    std::optional<Content> m_content;
    std::optional<BodyKey> m_bodyKey;
};
