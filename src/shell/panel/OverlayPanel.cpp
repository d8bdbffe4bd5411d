#include "OverlayPanel.h"

#include "shell/DesktopArea.h"
#include "shell/SwayIpc.h"
#include "shell/WindowManager.h"
#include "views/controls/CardOutline.h"
#include "views/look/AccessibleRoles.h"

#include "Glide.h"
#include "ResizeGrips.h"
#include "SnapTarget.h"

#include "service/Clock.h"
#include "shell/x11/X11Connection.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWindow>

#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr auto settleEvery = 120ms;

// The pointer state as the X server holds it where there is one, else Qt's idea of it.
bool leftButtonDownOnServer()
{
    const X11Connection x11 = X11Connection::application();
    return x11 ? x11.leftButtonDown() : QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

QPainterPath cardPath(const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, OverlayPanel::cornerRadius, OverlayPanel::cornerRadius);
    return path;
}

} // namespace

OverlayPanel::OverlayPanel(Clock *clock, ButtonProbe buttonDown)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus |
                           (WindowManager::placesWindowsItself() ? Qt::X11BypassWindowManagerHint
                                                                 : Qt::WindowFlags())),
      m_clock(clock), m_buttonDown(buttonDown ? std::move(buttonDown) : leftButtonDownOnServer)
{
    setObjectName(QStringLiteral("OverlayPanel"));
    // A named window of the application to a screen reader.
    setWindowTitle(QStringLiteral("Morvantide floating feed"));
    AccessibleRoles::setRole(this, QAccessible::Window);
    // Shown without taking the focus from the window the user works in; a click into a text
    // field still gives it the keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11NetWmWindowTypeUtility);
    // The outline and the grips keep above the content and follow the panel's size themselves.
    new CardOutline(this, cornerRadius);
    // Its edges and corners resize it.
    new ResizeGrips(this);
    // A press on one of its text fields is seen before the field takes it.
    qApp->installEventFilter(this);
}

OverlayPanel::~OverlayPanel() = default;

bool OverlayPanel::compositorRuns()
{
    const X11Connection x11 = X11Connection::application();
    // Offscreen and Wayland draw translucent windows themselves.
    return !x11 || x11.compositorRuns();
}

void OverlayPanel::setContent(QWidget *content)
{
    delete m_content;
    m_content = content;
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
    updateShape();
}

void OverlayPanel::activate()
{
    acceptFocus(true);
    if (WindowManager::keyboardOnlyForManagedWindows() &&
        windowFlags().testFlag(Qt::X11BypassWindowManagerHint)) {
        // The compositor hands no keyboard to a window it does not manage: the panel becomes
        // one for the time of typing. After the event under way (the press on a field), which
        // goes on to the widget it was for.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isVisible()) {
                    setManaged(true);
                    raise();
                    activateWindow();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    raise();
    activateWindow();
}

void OverlayPanel::setManaged(bool managed)
{
    if (managed == m_managedForTyping) {
        return;
    }
    // Mapped again, at the same frame, with the keyboard focus where it was inside.
    const QRect frame = geometry();
    QPointer<QWidget> focus = focusWidget();
    m_remapping = true;
    hide();
    makeWindow(managed);
    setGeometry(frame);
    show();
    m_remapping = false;
    if (managed && WindowManager::centresFloatingWindows()) {
        // sway centres it as it maps it: back to where it was.
        SwayIpc::placeWindow(winId(), frame.topLeft());
    }
    if (focus) {
        focus->setFocus(Qt::OtherFocusReason);
    }
}

void OverlayPanel::makeWindow(bool managed)
{
    m_managedForTyping = managed;
    m_hadKeyboard = false;
    // Managed, it takes the keyboard from the compositor; unmanaged, only on a click into a
    // field, as it was shown. A new X window each time, created at the frame: weston puts a
    // window where it was created, not where it is moved before it maps (nor after), and
    // cascades it from the corner when it was created at 0,0.
    Qt::WindowFlags flags = windowFlags()
                                .setFlag(Qt::X11BypassWindowManagerHint, !managed)
                                .setFlag(Qt::WindowDoesNotAcceptFocus, !managed);
    // On weston, a window of its own rather than a tool window, which Qt makes transient for the
    // application's hidden leader window: weston then neither places it where it asks nor hands
    // it the keyboard. sway floats the tool window (and tiles the other). Opaque: weston draws
    // a translucent window's content apart from its frame, at another place.
    const bool ownWindow = managed && !WindowManager::centresFloatingWindows();
    flags = (flags & ~Qt::WindowType_Mask) | (ownWindow ? Qt::Window : Qt::Tool);
    overrideWindowFlags(flags);
    destroy();
    setAttribute(Qt::WA_TranslucentBackground, !managed);
    create();
}

void OverlayPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hidden while it was typed into: it shows again as it was shown at first, unmanaged.
    if (m_managedForTyping && !m_remapping) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!isVisible() && m_managedForTyping) {
                    const QRect frame = geometry();
                    makeWindow(false);
                    setGeometry(frame);
                }
            },
            Qt::QueuedConnection);
    }
}

void OverlayPanel::acceptFocus(bool accept)
{
    if (QWindow *window = windowHandle()) {
        window->setFlag(Qt::WindowDoesNotAcceptFocus, !accept);
    }
}

bool OverlayPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->window() == this && !isActiveWindow() &&
            widget->testAttribute(Qt::WA_InputMethodEnabled) &&
            widget->focusPolicy() & Qt::ClickFocus) {
            // A text field: the typing that follows is for it.
            activate();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) {
        return;
    }
    if (isActiveWindow()) {
        m_hadKeyboard = true;
        return;
    }
    if (m_managedForTyping && m_hadKeyboard) {
        // Left: unmanaged again, above every window and where it was, once the keyboard has
        // stayed away for a moment.
        QTimer::singleShot(KeyboardAwayMs, this, [this] {
            if (m_managedForTyping && isVisible() && !isActiveWindow()) {
                acceptFocus(false);
                setManaged(false);
            }
        });
        return;
    }
    // Once another window has the keyboard, clicks on the panel leave it there again.
    acceptFocus(false);
}

void OverlayPanel::setFrameAutosave(QSettings *settings, const QString &key)
{
    m_settings = settings;
    m_autosaveKey = key;
    saveFrame();
}

void OverlayPanel::setFrame(const QRect &frame, bool animate, std::function<void()> done)
{
    stopGliding();
    if (m_placing) {
        m_asked = frame;
    }
    if (!animate || !isVisible()) {
        setGeometry(frame);
        if (done) {
            done();
        }
        return;
    }
    m_glide = new Glide(this, "geometry", frame, [done = std::move(done)](bool) {
        if (done) {
            done();
        }
    });
}

bool OverlayPanel::isGliding() const
{
    return m_glide && m_glide->isRunning();
}

void OverlayPanel::stopGliding()
{
    if (m_glide) {
        m_glide->stop();
    }
}

void OverlayPanel::snapToEdges()
{
    QList<SnapTarget::Screen> screens;
    for (QScreen *screen : QGuiApplication::screens()) {
        screens.append({screen->geometry(), DesktopArea::usable(screen)});
    }
    std::optional<QRect> own;
    if (QWindow *handle = windowHandle(); handle && handle->screen()) {
        own = DesktopArea::usable(handle->screen());
    }
    std::optional<QRect> primary;
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        primary = DesktopArea::usable(screen);
    }
    const QRect frame = geometry();
    const std::optional<QRect> usable = SnapTarget::usableArea(frame, screens, own, primary);
    if (!usable) {
        return;
    }
    const std::optional<QPoint> target = SnapTarget::origin(frame, *usable);
    if (!target) {
        return;
    }
    stopGliding();
    m_snapping = true;
    m_glide = new Glide(this, "pos", *target, [this](bool reached) {
        // However the glide ended, the next drop snaps again.
        m_snapping = false;
        if (reached) {
            Q_EMIT snapped();
        }
    });
}

void OverlayPanel::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (imposedByWindowManager()) {
        return;
    }
    saveFrame();
    if (m_askedBack && geometry() == *m_askedBack) {
        // Where it was asked to be, not dropped there by the user: nothing to snap.
        m_askedBack.reset();
        return;
    }
    moved();
}

bool OverlayPanel::imposedByWindowManager()
{
    if (!m_placing || geometry() == m_asked) {
        return false;
    }
    m_placing = false;
    if (m_buttonDown()) {
        return false; // the user moves it
    }
    // Placed, or tiled, elsewhere than asked (a compositor that centres new windows, or tiles
    // them): asked back once, and not saved as where the user wants it.
    m_askedBack = m_asked;
    QMetaObject::invokeMethod(
        this, [this, frame = m_asked] { setGeometry(frame); }, Qt::QueuedConnection);
    return true;
}

void OverlayPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content) {
        m_content->setGeometry(rect());
    }
    updateShape();
    if (!imposedByWindowManager()) {
        saveFrame();
    }
}

void OverlayPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only a window manager places a window elsewhere than asked.
    if (!event->spontaneous() && X11Connection::application()) {
        m_placing = true;
        m_asked = geometry();
        endPlacing(this, m_clock, ++m_shows);
    }
    // The show event comes before the window is mapped: the window manager takes the requests
    // once it manages the window, so they go out from the event loop, after the map request.
    QMetaObject::invokeMethod(this, &OverlayPanel::joinAllDesktops, Qt::QueuedConnection);
    updateShape();
}

void OverlayPanel::mousePressEvent(QMouseEvent *event)
{
    // The background moves the panel, as the header's drag area does.
    if (m_drag.press(this, event)) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void OverlayPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (m_drag.move(event)) {
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void OverlayPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_drag.release(event)) {
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void OverlayPanel::moved()
{
    // The glide's own moves, and moves of a panel not on screen, start no wait.
    if (m_snapping || !isVisible()) {
        return;
    }
    m_settling = true;
    settle(this, m_clock, ++m_settleRun);
}

QCoro::Task<> OverlayPanel::settle(QPointer<OverlayPanel> panel, Clock *clock, quint64 run)
{
    while (true) {
        co_await clock->sleep(settleEvery);
        // A later move replaced this wait; a destroyed panel ends it.
        if (!panel || panel->m_settleRun != run) {
            co_return;
        }
        if (!panel->m_buttonDown()) {
            break;
        }
    }
    panel->m_settling = false;
    panel->snapToEdges();
}

QCoro::Task<> OverlayPanel::endPlacing(QPointer<OverlayPanel> panel, Clock *clock, quint64 show)
{
    // A window manager places a window as it maps it; a change after this is the user's.
    co_await clock->sleep(settleEvery);
    if (panel && panel->m_shows == show) {
        panel->m_placing = false;
    }
}

void OverlayPanel::saveFrame()
{
    if (m_settings && !m_autosaveKey.isEmpty()) {
        m_settings->setValue(m_autosaveKey, geometry());
    }
}

void OverlayPanel::updateShape()
{
    const QRegion card(cardPath(QRectF(rect())).toFillPolygon().toPolygon());
    if (m_content) {
        m_content->setMask(card);
    }
    // Without a compositor a translucent window shows black where nothing is drawn: cut the
    // corners off the window itself.
    if (isVisible() && !compositorRuns()) {
        setMask(card);
    } else if (!mask().isEmpty()) {
        clearMask();
    }
}

void OverlayPanel::joinAllDesktops()
{
    if (const X11Connection x11 = X11Connection::application()) {
        x11.joinAllDesktops(static_cast<xcb_window_t>(winId()));
    }
}
