/*
 * Stacks a header, an optional welcome note and one body, and swaps the body as the store's state
 * changes. Store signals, folding and changed preferences all end in sync(), which picks the
 * content with contentOf(), compares it with what is shown and has makeBody() build a new widget
 * only when the two differ. While an overlay is folded, a FoldedStory takes the body's place, so
 * m_folded and m_body are not both set once sync() is done. Pages opened from the children pass
 * through OpenerRelay, which lets the view announce them.
 */
#include "FeedView.h"

#include "MenuHeader.h"
#include "Message.h"
#include "OverlayHeader.h"
#include "PanelSwitch.h"
#include "SettingsMenu.h"
#include "SharedChoices.h"
#include "SignInView.h"
#include "SitePages.h"
#include "UpdateCheck.h"
#include "WelcomeNote.h"
#include "auth/BrowserOpener.h"
#include "views/controls/DrawnOrder.h"
#include "views/controls/Field.h"
#include "views/look/Theme.h"
#include "views/story/FoldedStory.h"
#include "views/story/StoryList.h"

#include "feed/FeedStore.h"
#include "feed/Prefs.h"
#include "service/Config.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Everything inside the feed view is dark, whatever the desktop's theme.
QPalette darkPalette(QPalette palette)
{
    // A palette keeps separate colours for each group; setting only the active ones would let the
    // desktop's theme show in inactive windows and disabled controls.
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, Theme::bg());
        palette.setColor(group, QPalette::Base, Theme::bg());
        palette.setColor(group, QPalette::AlternateBase, Theme::surface());
        palette.setColor(group, QPalette::Button, Theme::secondary());
        palette.setColor(group, QPalette::WindowText, Theme::text());
        palette.setColor(group, QPalette::Text, Theme::text());
        palette.setColor(group, QPalette::ButtonText, Theme::text());
        palette.setColor(group, QPalette::ToolTipBase, Theme::secondary());
        palette.setColor(group, QPalette::ToolTipText, Theme::text());
        palette.setColor(group, QPalette::PlaceholderText, Theme::dim());
        palette.setColor(group, QPalette::Highlight, Theme::brand());
        palette.setColor(group, QPalette::HighlightedText, Theme::onBrand());
    }
    return palette;
}

} // namespace

// The order of the tests is the priority. With items, an error and a load all at once the answer
// is list, so a failed refresh does not take away stories already there; error and loading appear
// only when there are no items.
FeedView::Content FeedView::contentOf(bool needsSignIn, bool noFollows, bool hasItems,
                                      bool hasError, bool loading)
{
    if (needsSignIn) {
        return Content::signIn;
    }
    if (noFollows) {
        return Content::noFollows;
    }
    if (hasItems) {
        return Content::list;
    }
    if (hasError) {
        return Content::error;
    }
    return loading ? Content::loading : Content::empty;
}

QString FeedView::noFollowsText()
{
    return QStringLiteral("Follow a few on ") + Config::siteDisplayHost() +
           QStringLiteral(" and their news shows up here.");
}

// Stands between the view's children and the real opener, passing each call on and reporting the
// successful ones as pageOpened. It owns neither pointer; the view keeps it in m_relay.
class FeedView::OpenerRelay final : public BrowserOpener
{
public:
    OpenerRelay(BrowserOpener *opener, FeedView *view) : m_opener(opener), m_view(view) {}

    bool open(const QUrl &url) override
    {
        const bool opened = m_opener->open(url);
        if (opened) {
            Q_EMIT m_view->pageOpened();
        }
        return opened;
    }

private:
    BrowserOpener *m_opener;
    FeedView *m_view;
};

FeedView::FeedView(FeedStore *store, Mode mode, PanelSwitch *overlay, const FeedViewDeps &deps,
                   QWidget *parent)
    : QWidget(parent), m_store(store),
      m_relay(deps.opener ? std::make_unique<OpenerRelay>(deps.opener, this) : nullptr),
      m_mode(mode), m_overlay(overlay), m_deps(deps)
{
    // From here on m_deps.opener is the relay, or null when no opener was given. This must come
    // before any child is built, since children handed the original opener would open pages
    // without pageOpened being emitted. The parameter deps still holds the original.
    m_deps.opener = m_relay.get();
    setPalette(darkPalette(palette()));
    // paintEvent() lays the background itself, at the chosen opacity; an automatic opaque fill
    // beneath it would defeat that.
    setAutoFillBackground(false);
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);

    const auto wire = [this, &deps](SettingsMenu *settings) {
        connect(settings, &SettingsMenu::overlayOpacityChanged, this,
                &FeedView::overlayOpacityChanged);
        // The inner lambda takes the pointer by value, because the reference deps may no longer be
        // valid when the signal comes after construction.
        if (UpdateCheck *check = deps.updateCheck) {
            connect(settings, &SettingsMenu::updateCheckRequested, this,
                    [check] { check->checkForUpdates(); });
        }
    };
    // A MenuHeader brings its own settings menu, while an OverlayHeader is handed one; both go
    // through wire(), so their signals are treated alike.
    if (m_mode == Mode::menu) {
        auto *header = new MenuHeader(store, overlay, deps.clock, deps.loginItem, m_deps.opener,
                                      deps.settings, this);
        wire(header->settingsMenu());
        m_header = header;
    } else {
        auto *settings =
            new SettingsMenu(store, overlay, deps.loginItem, m_deps.opener, deps.settings, this);
        wire(settings);
        m_header = new OverlayHeader(store, overlay, deps.clock, settings, this);
        // Chosen in either window's settings menu: shown at once.
        connect(SharedChoices::instance(), &SharedChoices::overlayOpacityChanged, this,
                &FeedView::preferencesChanged);
        connect(SharedChoices::instance(), &SharedChoices::translucencyChanged, this,
                &FeedView::preferencesChanged);
    }
    m_stack->addWidget(m_header);

    // Several of these may fire for one change in the store. That costs little, as sync() stops
    // early when the resulting key is the same.
    for (const auto signal :
         {&FeedStore::needsSignInChanged, &FeedStore::noFollowsChanged, &FeedStore::itemsChanged,
          &FeedStore::errorChanged, &FeedStore::loadingChanged}) {
        connect(m_store, signal, this, &FeedView::sync);
    }
    if (m_overlay) {
        connect(m_overlay, &PanelSwitch::foldedChanged, this, &FeedView::sync);
    }
    // Builds the first body without waiting for a signal; m_bodyKey is still empty, so the
    // comparison in sync() cannot match.
    sync();
}

MenuHeader *FeedView::menuHeader() const
{
    return qobject_cast<MenuHeader *>(m_header);
}

OverlayHeader *FeedView::overlayHeader() const
{
    return qobject_cast<OverlayHeader *>(m_header);
}

SignInView *FeedView::signInView() const
{
    // This and the two accessors below give null when the body is of another kind, and also while
    // the view is folded and has no body.
    return qobject_cast<SignInView *>(m_body);
}

StoryList *FeedView::storyList() const
{
    return qobject_cast<StoryList *>(m_body);
}

Message *FeedView::message() const
{
    return qobject_cast<Message *>(m_body);
}

qreal FeedView::backgroundOpacity() const
{
    // Only an overlay with settings and translucency switched on is see-through; everything else
    // is painted fully opaque.
    if (m_mode == Mode::overlay && m_deps.settings && SharedChoices::instance()->translucency()) {
        return Prefs::overlayOpacity(*m_deps.settings);
    }
    return 1;
}

bool FeedView::showsFolded() const
{
    return m_mode == Mode::overlay && m_overlay && m_overlay->isFolded();
}

void FeedView::preferencesChanged()
{
    // sync() passes the new opacity to the welcome note but usually keeps the body, so update() is
    // needed to repaint the view's own background.
    sync();
    update();
}

void FeedView::sync()
{
    const bool folded = showsFolded();
    // Runs ahead of the early returns below, so the note follows folding and opacity even when the
    // body stays as it is.
    syncWelcome(folded);
    if (folded) {
        if (!m_folded) {
            // Clearing the key along with the body matters: if the list was shown before folding
            // and is due again afterwards, a kept key would match and sync() would return with no
            // body at all. Deleting a widget also takes it out of the layout.
            delete m_body;
            m_body = nullptr;
            m_content.reset();
            m_bodyKey.reset();
            m_folded = new FoldedStory(m_store, m_deps.clock, m_deps.opener, this);
            m_stack->addWidget(m_folded, 1);
            m_folded->show();
        }
        return;
    }
    if (m_folded) {
        delete m_folded;
        m_folded = nullptr;
    }

    const Content content =
        contentOf(m_store->needsSignIn(), m_store->noFollows(), !m_store->items().isEmpty(),
                  m_store->error().has_value(), m_store->loading());
    // The error's text is part of the key, so going from one error message to another rebuilds the
    // body. For other contents the text stays empty: new items arriving while the list is shown
    // leave the StoryList in place.
    const BodyKey key{content,
                      content == Content::error ? m_store->error().value_or(QString()) : QString()};
    if (key == m_bodyKey) {
        return;
    }
    // The focus was in the body that goes (the form that just signed in): it goes on to the
    // first thing of the new one, rather than nowhere.
    const bool hadFocus = m_body && m_body->isAncestorOf(QApplication::focusWidget());
    // hadFocus had to be worked out before this line, as the focus widget goes together with the
    // old body.
    delete m_body;
    m_body = makeBody(content);
    m_content = content;
    m_bodyKey = key;
    m_stack->addWidget(m_body, 1);
    // A widget added to a parent that is already visible starts hidden.
    m_body->show();
    // Tab and a screen reader take the new body after what is drawn above it.
    DrawnOrder::apply(window());
    if (hadFocus) {
        focusFirst(Qt::OtherFocusReason);
    }
}

void FeedView::focusFirst(Qt::FocusReason reason)
{
    if (MenuHeader *header = menuHeader()) {
        header->showActiveChip();
    }
    // An empty address leads to the e-mail field, an address without a password to the password
    // field, and with both filled in it is the e-mail field again.
    if (SignInView *form = signInView()) {
        // Typing goes in the e-mail field, or in the password field once the address is there.
        Field *field =
            form->emailField()->text().isEmpty() || !form->passwordField()->text().isEmpty()
                ? form->emailField()
                : form->passwordField();
        field->setFocus(reason);
    } else if (StoryList *list = storyList()) {
        list->showTop(reason);
    } else if (m_body) {
        // A message: its button when it has one, else the chosen feed's chip.
        const QList<QWidget *> inside = m_body->findChildren<QWidget *>();
        // The search goes through all levels below the body and stops at the first match.
        // isHidden() is true only for widgets hidden themselves, so a button still counts when the
        // window is not on screen yet.
        for (QWidget *widget : inside) {
            if ((widget->focusPolicy() & Qt::TabFocus) && !widget->isHidden()) {
                widget->setFocus(reason);
                return;
            }
        }
        // In an overlay there is no MenuHeader, so with nothing to focus in the message the focus
        // stays where it was.
        if (MenuHeader *header = menuHeader()) {
            header->focusActiveChip(reason);
        }
    }
}

void FeedView::syncWelcome(bool folded)
{
    if (folded) {
        // Hidden rather than deleted, so that unfolding can show the same note again.
        if (m_welcome) {
            m_welcome->hide();
        }
        return;
    }
    // unlessWelcomed() may give no note; as long as m_welcome is null, each unfolded sync() asks
    // again.
    if (!m_welcome && m_deps.settings) {
        m_welcome = WelcomeNote::unlessWelcomed(m_deps.settings, m_mode == Mode::overlay,
                                                m_deps.loginItem, this);
        if (m_welcome) {
            // Index 1 is right below the header. On the first sync() there is no body yet, and it
            // is appended after the note.
            m_stack->insertWidget(1, m_welcome);
            DrawnOrder::apply(window());
        }
    }
    if (m_welcome) {
        // Set on every unfolded pass, which is how a changed opacity or translucency choice
        // reaches a note already on screen.
        m_welcome->setBackgroundOpacity(backgroundOpacity());
        m_welcome->show();
    }
}

QWidget *FeedView::makeBody(Content content)
{
    const bool compact = m_mode == Mode::overlay;
    switch (content) {
    case Content::signIn:
        return new SignInView(m_store, m_deps.cognito, m_deps.browserSignIn, m_deps.opener, compact,
                              this);
    case Content::noFollows: {
        // A local copy lets the button's callback hold just the opener pointer instead of the
        // whole view.
        BrowserOpener *opener = m_deps.opener;
        return new Message(
            QStringLiteral("No stocks yet"), noFollowsText(), QStringLiteral("Pick stocks"),
            [opener] { openSite(opener, QStringLiteral("follows")); }, this);
    }
    case Content::list:
        return new StoryList(m_store, m_mode, m_deps.clock, m_deps.opener, this);
    case Content::error:
        // The text is fixed when the Message is built, which is why sync() makes a new one when
        // the error's text changes.
        return new Message(QStringLiteral("Can't load the feed"),
                           m_store->error().value_or(QString()), std::nullopt, {}, this);
    case Content::loading:
        return new Message(QStringLiteral("Loading..."), QString(), std::nullopt, {}, this);
    case Content::empty:
        // Leaves the switch for the return below, so every path hands back a widget; sync() uses
        // the result without a null check.
        break;
    }
    return new Message(QStringLiteral("Nothing here yet"), QString(), std::nullopt, {}, this);
}

void FeedView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The note lays its own background at the same opacity: what is behind the window shows
    // through it by the same share as everywhere else.
    QRegion behind(rect());
    if (m_welcome && m_welcome->isVisible()) {
        behind -= m_welcome->geometry();
    }
    // Leaving the note's area out keeps the two backgrounds from adding up: at opacity 0.6, two
    // layers would cover 1 − 0.4 × 0.4 = 0.84 of what is behind.
    painter.setClipRegion(behind);
    painter.fillRect(rect(), Theme::withOpacity(Theme::bg(), backgroundOpacity()));
}

void FeedView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing the menu marks the store's news as seen; showing an overlay does not.
    if (m_mode == Mode::menu) {
        m_store->markSeen();
    }
}

// Defined here because OpenerRelay, which m_relay holds, is a complete type only in this file, and
// destroying it needs the full type.
FeedView::~FeedView() = default;

WelcomeNote *FeedView::welcomeNote() const
{
    // Null until syncWelcome() has been given a note; a folded view may still return one that is
    // hidden.
    return m_welcome;
}
