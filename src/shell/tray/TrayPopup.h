#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <optional>

class FeedView;
class FeedViewFactory;
class PanelSwitch;

//! The feed under the tray icon: a frameless popup of 420 × 600 hosting the feed view in menu
//! mode. It takes the keyboard while it shows, closes on a click anywhere outside it and on
//! Escape, and only hides when closed, so the feed keeps polling and the next opening is
//! instant. Where the compositor gives no keyboard to a grabbing popup (an X11 client under
//! Wayland), it is a window that takes the focus when shown and closes when it loses it, so that
//! no keystroke meant for it reaches another window.
class TrayPopup : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Width = 420;
    static constexpr int Height = 600;
    //! The space between the icon and the popup.
    static constexpr int Gap = 4;
    //! The popup's distance from the usable area's corner when nothing anchors it.
    static constexpr int Margin = 8;
    //! How long the keyboard stays away from a popup that does not grab before it closes.
    static constexpr int KeyboardAwayMs = 250;

    //! How the popup is a window.
    enum class Kind {
        grabbing, //!< a popup that grabs the keyboard and the pointer (X11 desktops)
        managed,  //!< a managed window that closes when it loses the focus (XWayland)
    };
    //! The kind this session needs: managed for an X11 client of a Wayland compositor.
    static Kind kindForSession();

    //! overlay may be null: no floating feed to pin.
    TrayPopup(const FeedViewFactory &views, PanelSwitch *overlay, Kind kind = kindForSession(),
              QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }

    FeedView *view() const { return m_view; }

    //! Where a popup of size goes for anchor (the icon, or the pointer for a click; a null
    //! rectangle when neither is known) on a screen with the given usable area: centred under
    //! the anchor, or above it when the anchor sits in the screen's lower half, kept inside the
    //! usable area; without an anchor, in the usable area's top-right corner.
    static QPoint placement(const QRect &anchor, const QRect &screen, const QRect &available,
                            const QSize &size);

    //! Shows the popup (again) at the anchor, in front, with the keyboard, the focus on the first
    //! thing to act on (reason: how it opened; from the keyboard, the focus ring shows).
    void showAt(const QRect &anchor, Qt::FocusReason reason = Qt::PopupFocusReason);
    //! Closes the popup because the user asked for it (Escape, the icon, the shortcut).
    void dismiss();
    //! How long ago the popup last closed by itself (the focus went elsewhere, a click
    //! outside), in milliseconds; -1 when it never did, or when the user closed it since.
    qint64 msecsSinceClosed() const;

Q_SIGNALS:
    //! The popup closed, however that happened.
    void closed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    Kind m_kind;
    FeedView *m_view;
    QElapsedTimer m_closedAt;
    bool m_dismissing = false;
    //! Runs while the keyboard is away from a popup that does not grab: it closes when this
    //! ends with the keyboard still away.
    QTimer m_keyboardAway;
    //! Where the popup was last put, for a window manager that moves it elsewhere.
    QPoint m_placedAt;
    //! While the window manager has yet to hand the popup the keyboard: how it opened, and
    //! where the focus was put then.
    std::optional<Qt::FocusReason> m_focusOnActivation;
    QPointer<QWidget> m_focusPut;
    //! A press outside the popup that closed it, to be handed on to what is there.
    struct PressOutside
    {
        Qt::MouseButton button;
        QPoint at; //!< on the screen
    };
    void handOnPressOutside(const PressOutside &press);
    std::optional<PressOutside> m_pressedOutside;
};
