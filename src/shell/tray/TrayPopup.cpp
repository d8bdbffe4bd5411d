#include "TrayPopup.h"

#include "shell/SwayIpc.h"
#include "shell/WindowManager.h"
#include "shell/x11/X11Connection.h"
#include "views/FeedView.h"
#include "views/FeedViewFactory.h"
#include "views/controls/CardOutline.h"
#include "views/look/AccessibleRoles.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

Qt::WindowFlags flagsFor(TrayPopup::Kind kind)
{
    if (kind == TrayPopup::Kind::managed) {
        // A tool window floats (a tiling compositor tiles ordinary ones), stays out of the task
        // bar and takes the focus when activated.
        return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    }
    return Qt::Popup | Qt::FramelessWindowHint;
}

} // namespace

TrayPopup::Kind TrayPopup::kindForSession()
{
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    return x11 && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? Kind::managed : Kind::grabbing;
}

TrayPopup::TrayPopup(const FeedViewFactory &views, PanelSwitch *overlay, Kind kind, QWidget *parent)
    : QWidget(parent, flagsFor(kind)), m_kind(kind), m_view(views.make(Mode::menu, overlay, this))
{
    setObjectName(QStringLiteral("TrayPopup"));
    setWindowTitle(QStringLiteral("Morvantide"));
    // A window of the application to a screen reader (a popup is a filler to the toolkit).
    AccessibleRoles::setRole(this, QAccessible::Window);
    // The click that closes the popup: see mousePressEvent.
    setAttribute(Qt::WA_NoMouseReplay);
    setFixedSize(Width, Height);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
    // A story or a page opened from it goes to the browser, whose window takes the focus: the
    // popup makes way, as it does for any other window.
    connect(m_view, &FeedView::pageOpened, this, &TrayPopup::dismiss);
    // Its edge shows on a dark desktop too.
    new CardOutline(this, 0);

    m_keyboardAway.setSingleShot(true);
    m_keyboardAway.setInterval(KeyboardAwayMs);
    // Stopped when the popup hides or gets the keyboard back.
    connect(&m_keyboardAway, &QTimer::timeout, this, [this] {
        if (!isActiveWindow()) {
            close();
        }
    });
}

QPoint TrayPopup::placement(const QRect &anchor, const QRect &screen, const QRect &available,
                            const QSize &size)
{
    const auto keepInside = [&](int x, int y) {
        x = std::max(available.left(), std::min(x, available.right() + 1 - size.width()));
        y = std::max(available.top(), std::min(y, available.bottom() + 1 - size.height()));
        return QPoint(x, y);
    };
    if (anchor.isNull()) {
        return keepInside(available.right() + 1 - Margin - size.width(), available.top() + Margin);
    }
    const int x = anchor.center().x() - size.width() / 2;
    const bool lowerHalf = anchor.center().y() > screen.center().y();
    const int y = lowerHalf ? anchor.top() - Gap - size.height() : anchor.bottom() + 1 + Gap;
    return keepInside(x, y);
}

void TrayPopup::showAt(const QRect &anchor, Qt::FocusReason reason)
{
    QScreen *screen = anchor.isNull() ? nullptr : QGuiApplication::screenAt(anchor.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        QRect available = screen->availableGeometry();
        if (WindowManager::centresFloatingWindows()) {
            available = SwayIpc::usableArea(screen->geometry()).value_or(available);
        }
        m_placedAt = placement(anchor, screen->geometry(), available, size());
        move(m_placedAt);
    }
    show();
    raise();
    activateWindow();
    if (m_kind == Kind::managed && WindowManager::centresFloatingWindows()) {
        // sway centres it as it maps it: it goes back beside the icon (here, in case sway has
        // it already, and when it moves, below).
        SwayIpc::placeWindow(winId(), m_placedAt);
    }
    // The focus goes to what the user acts on first (the sign-in form takes typing at once),
    // at the top of the list, and a screen reader is told the popup opened.
    m_view->focusFirst(reason);
    if (isActiveWindow()) {
        AccessibleRoles::announceOpened(this);
        m_focusOnActivation.reset();
    } else {
        // A window manager that hands the popup the keyboard only after it maps (a Wayland
        // compositor through XWayland) gives the focus back as the window's own, without the
        // mark a keyboard focus shows: it is set again, and announced, once the keyboard is here.
        m_focusOnActivation = reason;
        m_focusPut = focusWidget();
    }
}

void TrayPopup::dismiss()
{
    m_dismissing = true;
    close();
    m_dismissing = false;
}

qint64 TrayPopup::msecsSinceClosed() const
{
    return m_closedAt.isValid() ? m_closedAt.elapsed() : -1;
}

void TrayPopup::keyPressEvent(QKeyEvent *event)
{
    // While the popup holds the keyboard, the global combination arrives here instead of at the
    // hotkey's grab; it closes the popup as the hotkey would.
    const bool hotkey =
        event->key() == Qt::Key_Space &&
        (event->modifiers() & ~Qt::KeypadModifier) == (Qt::ControlModifier | Qt::AltModifier);
    if (event->key() == Qt::Key_Escape || hotkey) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TrayPopup::mousePressEvent(QMouseEvent *event)
{
    // A grabbing popup gets every press while it shows, also those aimed at another window: one
    // outside closes it and then reaches what it was aimed at, once the popup has let go of the
    // pointer (see handOnPressOutside).
    if (m_kind == Kind::grabbing && !rect().contains(event->position().toPoint())) {
        const Qt::MouseButton button = event->button();
        if (button == Qt::LeftButton || button == Qt::MiddleButton || button == Qt::RightButton) {
            m_pressedOutside = PressOutside{button, event->globalPosition().toPoint()};
        }
    }
    QWidget::mousePressEvent(event);
}

void TrayPopup::handOnPressOutside(const PressOutside &press)
{
    if (QGuiApplication::topLevelAt(press.at) != nullptr) {
        // One of the application's own windows: the click goes to the widget there (the
        // floating feed's buttons). The tray icon is no widget: the click that closed the popup
        // must not reopen it.
        QWidget *target = QApplication::widgetAt(press.at);
        if (target == nullptr) {
            return;
        }
        const QPointer<QWidget> alive(target);
        const QPointF local = target->mapFromGlobal(QPointF(press.at));
        QMouseEvent down(QEvent::MouseButtonPress, local, QPointF(press.at), press.button,
                         press.button, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &down);
        if (alive) {
            QMouseEvent up(QEvent::MouseButtonRelease, local, QPointF(press.at), press.button,
                           Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &up);
        }
        return;
    }
    // Another program's window: pressed and released there through the X server.
    if (const X11Connection x11 = X11Connection::application()) {
        x11.clickHere(press.button == Qt::LeftButton     ? 1
                      : press.button == Qt::MiddleButton ? 2
                                                         : 3);
    }
}

void TrayPopup::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isVisible() && isActiveWindow() &&
        m_focusOnActivation) {
        const Qt::FocusReason reason = *std::exchange(m_focusOnActivation, std::nullopt);
        // After the toolkit has given the focus back to the window's focus widget.
        QTimer::singleShot(0, this, [this, reason] {
            if (!isVisible() || !isActiveWindow()) {
                return;
            }
            // Unless a click put it elsewhere meanwhile.
            QWidget *focus = focusWidget();
            if (focus && focus == m_focusPut) {
                focus->clearFocus();
                focus->setFocus(reason);
            }
            AccessibleRoles::announceOpened(this);
        });
    }
    // Another window took the focus (a click elsewhere, the browser a story opened in): a
    // popup that does not grab closes, as a grabbing one does on a click outside. Only once the
    // keyboard stays away: an X server run by a Wayland compositor may report it gone and back
    // within a moment (on a busy machine, the loss from the popup's last closing arrives after
    // it has opened again), and the popup the user just opened must not vanish for that.
    if (m_kind != Kind::grabbing && event->type() == QEvent::ActivationChange) {
        if (isVisible() && !isActiveWindow()) {
            m_keyboardAway.start();
        } else {
            m_keyboardAway.stop();
        }
    }
}

void TrayPopup::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (m_kind == Kind::managed && isVisible() && pos() != m_placedAt &&
        WindowManager::centresFloatingWindows()) {
        SwayIpc::placeWindow(winId(), m_placedAt);
    }
}

void TrayPopup::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_keyboardAway.stop();
    if (const std::optional<PressOutside> press = std::exchange(m_pressedOutside, {})) {
        // After the toolkit has let go of the pointer, which it does as the popup closes.
        QTimer::singleShot(0, this, [this, press = *press] { handOnPressOutside(press); });
    }
    if (!event->spontaneous()) {
        // A click on the icon that took the focus away arrives after this: it must not open
        // the popup again. A popup the user closed has no such click coming.
        if (m_dismissing) {
            m_closedAt.invalidate();
        } else {
            m_closedAt.start();
        }
        Q_EMIT closed();
        // A popup that grabbed the keyboard is no active window the toolkit tells of: a screen
        // reader hears of its closing from here (once the toolkit no longer counts it active).
        QTimer::singleShot(0, this, [this] {
            if (!isVisible()) {
                AccessibleRoles::announceClosed(this);
            }
        });
    }
}
