#pragma once

#include "shell/panel/WindowDragArea.h"
#include <QCoroTask>
#include <QPointer>

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class Glide;
class QSettings;

//! The floating feed's window: frameless, resizable, above ordinary windows on every desktop,
//! shown without taking the focus (yet taking typing when clicked into). It draws the rounded
//! card its content is clipped to, saves its frame on every move or resize, and after the user
//! lets go of it near an edge of the usable area glides to a fixed margin from that edge.
class OverlayPanel : public QWidget
{
    Q_OBJECT

public:
    //! Whether the left mouse button is down right now.
    using ButtonProbe = std::function<bool()>;

    //! The card's corner radius and the width of its outline, in points.
    static constexpr qreal cornerRadius = 14;
    static constexpr qreal outlineWidth = 1;
    //! How long the keyboard must stay away from the panel, typed into as a managed window,
    //! before it floats unmanaged again: a compositor may take the keyboard away and give it
    //! back as it moves the focus between its windows.
    static constexpr int KeyboardAwayMs = 250;

    //! clock paces the settle timer. buttonDown defaults to asking the X server for the
    //! pointer state (elsewhere, Qt's idea of the pressed buttons).
    explicit OverlayPanel(Clock *clock, ButtonProbe buttonDown = {});
    ~OverlayPanel() override;

    //! Puts content on the card, filling it, clipped to the card's rounded shape.
    void setContent(QWidget *content);

    //! Brings the panel forward with the keyboard, as the shortcut does where it stands for the
    //! feed. Otherwise the panel takes the keyboard only when a text field of its own is
    //! clicked: a click anywhere else leaves the focus with the application in use.
    void activate();
    QWidget *content() const { return m_content; }

    //! From now on every move or resize is saved under key in settings.
    void setFrameAutosave(QSettings *settings, const QString &key);

    //! Resizes to frame, gliding there when animate is true; then runs done, if given, once
    //! the frame is reached.
    void setFrame(const QRect &frame, bool animate, std::function<void()> done = {});

    //! Ends the glide under way, if any, where it is now; an animated frame change still runs
    //! its done.
    void stopGliding();

    //! Moves the panel into place after a drop: see SnapTarget.
    void snapToEdges();
    //! True while a glide (a snap or an animated frame change) runs.
    bool isGliding() const;
    //! True while the panel's own snap glide runs.
    bool isSnapping() const { return m_snapping; }
    //! True while a settle wait runs (a move happened and no snap has followed yet).
    bool isSettling() const { return m_settling; }
    //! True from a show on X11 until the frame first changes, or for the settle interval: a
    //! change then that the user did not make (no button down) is the window manager placing
    //! the window elsewhere than asked. Such a frame is asked back once and never saved as the
    //! user's.
    bool isBeingPlaced() const { return m_placing; }

    //! Whether a compositor draws translucent windows on this display.
    static bool compositorRuns();

Q_SIGNALS:
    //! The glide after a drop finished.
    void snapped();

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void moved();
    bool imposedByWindowManager();
    static QCoro::Task<> settle(QPointer<OverlayPanel> panel, Clock *clock, quint64 run);
    static QCoro::Task<> endPlacing(QPointer<OverlayPanel> panel, Clock *clock, quint64 show);
    void saveFrame();
    void updateShape();
    void joinAllDesktops();
    //! Whether the window manager may give the panel the keyboard (on a click, on request).
    void acceptFocus(bool accept);
    //! Where the compositor gives the keyboard to managed windows only: maps the panel again as
    //! a window it manages (for typing) or as one it does not (above all others, where it is put).
    void setManaged(bool managed);
    //! Makes the panel's window anew, managed or not (while it is hidden).
    void makeWindow(bool managed);

    Clock *m_clock;
    ButtonProbe m_buttonDown;
    QPointer<QWidget> m_content;
    PointerDrag m_drag;
    QSettings *m_settings = nullptr;
    QString m_autosaveKey;
    QPointer<Glide> m_glide;
    bool m_snapping = false;
    bool m_settling = false;
    bool m_placing = false;
    QRect m_asked;
    //! The frame asked back after the window manager's placement, until the panel is there.
    std::optional<QRect> m_askedBack;
    //! A managed window for the time of typing (see setManaged), and whether it had the
    //! keyboard since.
    bool m_managedForTyping = false;
    bool m_hadKeyboard = false;
    bool m_remapping = false;
    quint64 m_shows = 0;
    quint64 m_settleRun = 0;
};
