#pragma once

#include "views/controls/PlainButton.h"

#include <QList>
#include <QString>
#include <optional>

class BrowserOpener;
class FeedStore;
class LoginItem;
class PanelSwitch;
class QAction;
class QActionGroup;
class QMenu;
class QSettings;

//! The round "more" button at the right of the popup's header and its pull-down menu: the
//! account, the hotkey reminder, the switches for alerts, launch at login and the floating feed,
//! the floating feed's opacity, the update check, the version, the site's pages, sign-in or
//! sign-out, and quitting. The entries follow the session, the floating panel and the
//! preferences; what they change lives there, not here.
class SettingsMenu : public PlainButton
{
    Q_OBJECT

public:
    static constexpr qreal Side = 28;
    //! The square a 12-point bold symbol takes.
    static constexpr qreal SymbolSide = 13;

    struct OpacityChoice
    {
        QString label;
        qreal value;
    };
    //! The floating feed's opacities on offer, in menu order.
    static QList<OpacityChoice> opacityChoices();

    //! The plan entry for an account's plan: each word capitalised, then " plan"; nothing
    //! without a plan (also for an empty one).
    static std::optional<QString> planText(const std::optional<QString> &plan);
    //! The account entry's line when the keychain did not keep the sign-in.
    static QString notKeptText();
    //! The hotkey reminder: "Open the feed from any app: " and the label where the combination
    //! works from any application, else the command to bind to a key.
    static QString hotkeyText(const QString &label, bool shortcutAvailable);
    //! The same for the hotkey as it stands now.
    static QString hotkeyText();

    //! overlay may be null (no floating panel: its switch reads off and ignores flips). The
    //! login switch reads loginItem once, here. Preferences are read from and written to
    //! settings, the one the feed store reads.
    SettingsMenu(FeedStore *store, PanelSwitch *overlay, LoginItem *loginItem,
                 BrowserOpener *opener, QSettings *settings, QWidget *parent = nullptr);

    //! The pull-down menu; its entries are current whenever it shows.
    QMenu *menu() const { return m_menu; }
    //! Opens the menu under the button, as a press does.
    void popUp();

    //! Draws the button at another size (the floating panel's header buttons' size).
    void setButtonSize(qreal side, qreal symbolSide);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    //! "Check for updates" was chosen; the desktop shell runs its update check.
    void updateCheckRequested();
    //! The alert switch was flipped and written.
    void notifyChanged(bool on);
    //! An opacity was chosen and written; the floating feed shows it at once.
    void overlayOpacityChanged(qreal opacity);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *addEntry(const QString &text);
    QAction *addSeparator();
    void refresh();
    void flipLoginItem(bool wanted);
    void flipOverlay(bool wanted);
    void signOut();

    FeedStore *m_store;
    PanelSwitch *m_overlay;
    LoginItem *m_loginItem;
    BrowserOpener *m_opener;
    QSettings *m_settings;
    bool m_loginOn;

    QMenu *m_menu;
    QMenu *m_opacityMenu;
    QActionGroup *m_opacityGroup;
    QAction *m_email;
    QAction *m_plan;
    QAction *m_notKept;
    QAction *m_accountDivider;
    QAction *m_notify;
    QAction *m_atLogin;
    QAction *m_showOverlay;
    //! Whether the menu's last choice was made with the keyboard.
    bool m_chosenByKey = false;
    QAction *m_signIn;
    QAction *m_signOut;
    qreal m_side = Side;
    qreal m_symbolSide = SymbolSide;
};
