#include "SettingsMenu.h"

#include "views/look/AccessibleRoles.h"

#include "LoginItem.h"
#include "PanelSwitch.h"
#include "SharedChoices.h"
#include "SitePages.h"
#include "views/controls/HotkeyLabel.h"
#include "views/look/MenuPalette.h"
#include "views/look/Theme.h"

#include "auth/BrowserOpener.h"
#include "auth/Session.h"
#include "feed/FeedStore.h"
#include "feed/Prefs.h"
#include "service/Config.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <cmath>

// These numbers are both what gets stored and what refresh() compares with, exactly. Changing one
// leaves a preference stored under the old number without a mark.
QList<SettingsMenu::OpacityChoice> SettingsMenu::opacityChoices()
{
    return {{QStringLiteral("Solid"), 1.0},
            {QStringLiteral("94%"), 0.94},
            {QStringLiteral("80%"), 0.8},
            {QStringLiteral("65%"), 0.65}};
}

// Capitalises each word and lowers the rest: "PRO max" becomes "Pro Max plan". A missing or blank
// plan gives nothing, which hides the entry. White space inside the name is kept as it is.
std::optional<QString> SettingsMenu::planText(const std::optional<QString> &plan)
{
    if (!plan || plan->trimmed().isEmpty()) {
        return std::nullopt;
    }
    // Words are separated by white space; the case mapping is the same in every locale.
    QString text;
    bool wordStart = true;
    for (qsizetype i = 0; i < plan->size(); ++i) {
        // A character stored as a surrogate pair is taken whole, since half a pair has no upper or
        // lower case. The index then moves one extra step; a lone high surrogate at the end counts
        // as one unit.
        const qsizetype length = plan->at(i).isHighSurrogate() && i + 1 < plan->size() ? 2 : 1;
        const QString character = plan->mid(i, length);
        i += length - 1;
        if (character.at(0).isSpace()) {
            text += character;
            wordStart = true;
            continue;
        }
        text += wordStart ? character.toUpper() : character.toLower();
        wordStart = false;
    }
    return text + QStringLiteral(" plan");
}

QString SettingsMenu::hotkeyText(const QString &label, bool shortcutAvailable)
{
    if (!shortcutAvailable) {
        return QStringLiteral("Open the feed with a key: bind ") + HotkeyLabel::toggleCommand() +
               QStringLiteral(" in your desktop's settings");
    }
    return QStringLiteral("Open the feed from any app: ") + label;
}

QString SettingsMenu::hotkeyText()
{
    return hotkeyText(hotkeyLabel(), HotkeyLabel::instance()->isAvailable());
}

SettingsMenu::SettingsMenu(FeedStore *store, PanelSwitch *overlay, LoginItem *loginItem,
                           BrowserOpener *opener, QSettings *settings, QWidget *parent)
    : PlainButton({}, parent), m_store(store), m_overlay(overlay), m_loginItem(loginItem),
      m_opener(opener), m_settings(settings), m_loginOn(loginItem && loginItem->isEnabled()),
      m_menu(new QMenu(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("More"));
    setAction([this] { popUp(); });
    // Its items' switches are read as check boxes (see AccessibleRoles).
    AccessibleRoles::install();
    m_menu->setAccessibleName(QStringLiteral("More"));
    useMenuLook(m_menu);

    // Every entry exists from the start; the optional ones are shown or hidden, so that an
    // entry is never deleted while it is being chosen (signing out changes the menu at once).
    m_email = addEntry(QString());
    m_email->setEnabled(false);
    m_plan = addEntry(QString());
    m_plan->setEnabled(false);
    m_notKept = addEntry(notKeptText());
    m_notKept->setEnabled(false);
    m_accountDivider = addSeparator();

    QAction *hotkey = addEntry(hotkeyText());
    hotkey->setEnabled(false);
    // The desktop may name the hotkey's trigger, or refuse it, only after the menu is built.
    connect(HotkeyLabel::instance(), &HotkeyLabel::labelChanged, hotkey,
            [hotkey] { hotkey->setText(hotkeyText()); });
    addSeparator();

    m_notify = addEntry(QStringLiteral("Alert me about my stocks"));
    m_notify->setCheckable(true);
    connect(m_notify, &QAction::triggered, this, [this](bool on) {
        Prefs::setNotify(*m_settings, on);
        Q_EMIT notifyChanged(on);
    });

    m_atLogin = addEntry(QStringLiteral("Open when my computer starts"));
    m_atLogin->setCheckable(true);
    connect(m_atLogin, &QAction::triggered, this, &SettingsMenu::flipLoginItem);
    // The welcome note's switch, or the other window's menu, may flip it too.
    connect(SharedChoices::instance(), &SharedChoices::loginItemChanged, this, [this](bool on) {
        m_loginOn = on;
        m_atLogin->setChecked(on);
    });

    m_showOverlay = addEntry(QStringLiteral("Show the floating feed"));
    m_showOverlay->setCheckable(true);
    connect(m_showOverlay, &QAction::triggered, this, &SettingsMenu::flipOverlay);

    m_opacityMenu = m_menu->addMenu(QStringLiteral("Floating feed opacity"));
    useMenuLook(m_opacityMenu);
    m_opacityGroup = new QActionGroup(m_opacityMenu);
    m_opacityGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (const OpacityChoice &choice : opacityChoices()) {
        QAction *action = m_opacityMenu->addAction(choice.label);
        action->setCheckable(true);
        action->setData(choice.value);
        m_opacityGroup->addAction(action);
    }
    connect(m_opacityGroup, &QActionGroup::triggered, this, [this](QAction *action) {
        const qreal opacity = action->data().toDouble();
        Prefs::setOverlayOpacity(*m_settings, opacity);
        refresh();
        Q_EMIT overlayOpacityChanged(opacity);
        Q_EMIT SharedChoices::instance()->overlayOpacityChanged(opacity);
    });
    addSeparator();

    connect(addEntry(QStringLiteral("Check for updates")), &QAction::triggered, this,
            &SettingsMenu::updateCheckRequested);
    addEntry(QStringLiteral("Version ") + Config::version())->setEnabled(false);
    addSeparator();

    connect(addEntry(QStringLiteral("Open ") + Config::siteDisplayHost()), &QAction::triggered,
            this, [this] {
                if (m_opener) {
                    m_opener->open(Config::siteBase());
                }
            });
    connect(addEntry(QStringLiteral("Manage my stocks")), &QAction::triggered, this,
            [this] { openSite(m_opener, QStringLiteral("follows")); });
    m_signIn = addEntry(QStringLiteral("Sign in"));
    connect(m_signIn, &QAction::triggered, this, [this] { m_store->setTab(FeedTab::following); });
    m_signOut = addEntry(QStringLiteral("Sign out"));
    connect(m_signOut, &QAction::triggered, this, &SettingsMenu::signOut);
    addSeparator();

    connect(addEntry(QStringLiteral("Quit Morvantide")), &QAction::triggered, this,
            [] { QCoreApplication::quit(); });

    // What the entries read: the session, the floating panel, and the preferences (which
    // change only through this menu while it is open, and are read again whenever it opens).
    Session *session = m_store->session();
    connect(session, &Session::tokensChanged, this, &SettingsMenu::refresh);
    connect(session, &Session::meChanged, this, &SettingsMenu::refresh);
    connect(session, &Session::emailChanged, this, &SettingsMenu::refresh);
    connect(session, &Session::signInKeptChanged, this, &SettingsMenu::refresh);
    if (m_overlay) {
        connect(m_overlay, &PanelSwitch::visibleChanged, this, &SettingsMenu::refresh);
    }
    connect(m_menu, &QMenu::aboutToShow, this, &SettingsMenu::refresh);
    m_menu->installEventFilter(this);
    refresh();
}

QAction *SettingsMenu::addEntry(const QString &text)
{
    return m_menu->addAction(text);
}

QString SettingsMenu::notKeptText()
{
    return QStringLiteral("Not saved in the keychain: signed in until you quit");
}

QAction *SettingsMenu::addSeparator()
{
    return m_menu->addSeparator();
}

void SettingsMenu::refresh()
{
    const Session *session = m_store->session();
    const std::optional<QString> email = session->email();
    m_email->setVisible(email.has_value());
    m_email->setText(email.value_or(QString()));
    const std::optional<QString> plan =
        email && session->me() ? planText(session->me()->plan) : std::nullopt;
    m_plan->setVisible(plan.has_value());
    m_plan->setText(plan.value_or(QString()));
    // Said under the account, where the user looks for it, while the sign-in stands.
    m_notKept->setVisible(email.has_value() && !session->isSignInKept());
    m_accountDivider->setVisible(email.has_value());

    m_notify->setChecked(Prefs::notify(*m_settings));
    m_atLogin->setChecked(m_loginOn);
    m_showOverlay->setChecked(m_overlay && m_overlay->isVisible());

    // The exclusive group only stops the user from unchecking the marked choice; a stored value
    // that matches none of the choices marks none.
    // Where the desktop shows nothing through a window, no opacity but solid can be had.
    m_opacityMenu->menuAction()->setVisible(SharedChoices::instance()->translucency());
    const qreal opacity = Prefs::overlayOpacity(*m_settings);
    for (QAction *action : m_opacityGroup->actions()) {
        action->setChecked(action->data().toDouble() == opacity);
    }

    const bool signedIn = session->tokens().has_value();
    m_signIn->setVisible(!signedIn);
    m_signOut->setVisible(signedIn);
}

// Announces what set() returned, not what was wanted; without a login item that is false. Qt has
// already flipped the mark by now, and the signal comes back to this menu's own handler, which
// puts the mark and m_loginOn at the announced value.
void SettingsMenu::flipLoginItem(bool wanted)
{
    Q_EMIT SharedChoices::instance()->loginItemChanged(m_loginItem && m_loginItem->set(wanted));
}

void SettingsMenu::flipOverlay(bool wanted)
{
    if (m_overlay) {
        if (wanted && m_chosenByKey) {
            // Chosen from the keyboard: the keys go on in the panel, once the menu has closed.
            QTimer::singleShot(0, m_overlay, [overlay = QPointer<PanelSwitch>(m_overlay)] {
                if (overlay) {
                    overlay->showWithKeyboard();
                }
            });
            m_showOverlay->setChecked(true);
            return;
        }
        if (wanted) {
            m_overlay->show();
        } else {
            m_overlay->hide();
        }
    }
    m_showOverlay->setChecked(m_overlay && m_overlay->isVisible());
}

// The session goes first, so the store is told only after signOut() has returned.
void SettingsMenu::signOut()
{
    m_store->session()->signOut();
    m_store->signedInChanged();
}

void SettingsMenu::popUp()
{
    // A pull-down: the menu's leading edge under the button's. Opened from the keyboard, its
    // first item is chosen, so that the arrows and a screen reader start there.
    m_menu->popup(mapToGlobal(QPoint(0, height())));
    // popup() returns at once, and aboutToShow has run refresh() by then, so the visibility tested
    // here is current. The account lines and the hotkey line are disabled and get skipped, which
    // makes the stock alerts entry the first one chosen.
    if (hasKeyboardFocus()) {
        const QList<QAction *> actions = m_menu->actions();
        for (QAction *action : actions) {
            if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
                m_menu->setActiveAction(action);
                break;
            }
        }
    }
}

void SettingsMenu::setButtonSize(qreal side, qreal symbolSide)
{
    m_side = side;
    m_symbolSide = symbolSide;
    // The size policy is fixed to sizeHint(), so the layout has to be told to ask for it again.
    updateGeometry();
    update();
}

QSize SettingsMenu::sizeHint() const
{
    // Rounded up so that a fractional side still fits: 22.5 asks for 23.
    const int side = int(std::ceil(m_side));
    return QSize(side, side);
}

bool SettingsMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_menu) {
        if (event->type() == QEvent::KeyPress) {
            m_chosenByKey = true;
        } else if (event->type() == QEvent::MouseButtonPress ||
                   event->type() == QEvent::MouseButtonRelease) {
            m_chosenByKey = false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawRoundFace(&painter, m_side, Theme::secondary(), QStringLiteral("ellipsis"), m_symbolSide,
                  Theme::muted());
}
