#include "OverlayPanel.h"

#include "SnapTarget.h"

#include "service/Clock.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include <xcb/xcb.h>

#include <array>
#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr auto settleEvery = 120ms;
constexpr int glideMs = 180;

xcb_connection_t *xcbConnection()
{
    if (QGuiApplication::platformName() != u"xcb") {
        return nullptr;
    }
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    xcb_atom_t found = XCB_ATOM_NONE;
    if (reply) {
        found = reply->atom;
    }
    free(reply);
    return found;
}

xcb_window_t rootWindow(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// The pointer state as the X server holds it: a drag that the window manager runs never shows
// its button to the application's own event stream.
bool leftButtonDownOnServer()
{
    xcb_connection_t *connection = xcbConnection();
    if (!connection) {
        return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
    }
    xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(
        connection, xcb_query_pointer(connection, rootWindow(connection)), nullptr);
    const bool down = reply && (reply->mask & XCB_BUTTON_MASK_1);
    free(reply);
    return down;
}

QPainterPath cardPath(const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, OverlayPanel::cornerRadius, OverlayPanel::cornerRadius);
    return path;
}

// The 1-point white outline at 10 % over the card, letting every click through.
class CardOutline : public QWidget
{
public:
    explicit CardOutline(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor white(Qt::white);
        white.setAlphaF(0.10f);
        painter.setPen(QPen(white, OverlayPanel::outlineWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal inset = OverlayPanel::outlineWidth / 2;
        painter.drawPath(cardPath(QRectF(rect()).adjusted(inset, inset, -inset, -inset)));
    }
};

} // namespace

OverlayPanel::OverlayPanel(Clock *clock, ButtonProbe buttonDown)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_clock(clock), m_buttonDown(buttonDown ? std::move(buttonDown) : leftButtonDownOnServer)
{
    setObjectName(QStringLiteral("OverlayPanel"));
    // Shown without taking the focus from the window the user works in; a click into a text
    // field still gives it the keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11NetWmWindowTypeUtility);
    m_outline = new CardOutline(this);
}

OverlayPanel::~OverlayPanel() = default;

bool OverlayPanel::compositorRuns()
{
    xcb_connection_t *connection = xcbConnection();
    if (!connection) {
        return true; // offscreen and Wayland draw translucent windows themselves
    }
    const int screen = 0;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    const xcb_atom_t selection = atom(connection, name.constData());
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    free(reply);
    return owned;
}

void OverlayPanel::setContent(QWidget *content)
{
    delete m_content;
    m_content = content;
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
    m_outline->raise();
    updateShape();
}

void OverlayPanel::setFrameAutosave(QSettings *settings, const QString &key)
{
    m_settings = settings;
    m_autosaveKey = key;
    saveFrame();
}

void OverlayPanel::setFrame(const QRect &frame, bool animate, std::function<void()> done)
{
    if (m_glide) {
        m_glide->stop();
        delete m_glide;
    }
    if (!animate || !isVisible()) {
        setGeometry(frame);
        if (done) {
            done();
        }
        return;
    }
    auto *glide = new QPropertyAnimation(this, "geometry", this);
    glide->setDuration(glideMs);
    glide->setEasingCurve(QEasingCurve::OutCubic);
    glide->setEndValue(frame);
    if (done) {
        connect(glide, &QPropertyAnimation::finished, this, std::move(done));
    }
    m_glide = glide;
    glide->start(QAbstractAnimation::DeleteWhenStopped);
}

void OverlayPanel::snapToEdges()
{
    QList<SnapTarget::Screen> screens;
    for (QScreen *screen : QGuiApplication::screens()) {
        screens.append({screen->geometry(), screen->availableGeometry()});
    }
    std::optional<QRect> own;
    if (QWindow *handle = windowHandle(); handle && handle->screen()) {
        own = handle->screen()->availableGeometry();
    }
    std::optional<QRect> primary;
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        primary = screen->availableGeometry();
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
    if (m_glide) {
        m_glide->stop();
        delete m_glide;
    }
    m_snapping = true;
    auto *glide = new QPropertyAnimation(this, "pos", this);
    glide->setDuration(glideMs);
    glide->setEasingCurve(QEasingCurve::OutCubic);
    glide->setEndValue(*target);
    connect(glide, &QPropertyAnimation::finished, this, [this] {
        m_snapping = false;
        Q_EMIT snapped();
    });
    m_glide = glide;
    glide->start(QAbstractAnimation::DeleteWhenStopped);
}

void OverlayPanel::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    saveFrame();
    moved();
}

void OverlayPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content) {
        m_content->setGeometry(rect());
    }
    m_outline->setGeometry(rect());
    updateShape();
    saveFrame();
}

void OverlayPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The show event comes before the window is mapped: the window manager takes the requests
    // once it manages the window, so they go out from the event loop, after the map request.
    QMetaObject::invokeMethod(this, &OverlayPanel::joinAllDesktops, Qt::QueuedConnection);
    updateShape();
}

void OverlayPanel::mousePressEvent(QMouseEvent *event)
{
    // The background moves the panel, as the header's drag area does.
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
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
    xcb_connection_t *connection = xcbConnection();
    if (!connection) {
        return;
    }
    const xcb_window_t window = static_cast<xcb_window_t>(winId());
    const xcb_window_t root = rootWindow(connection);
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    // 0xFFFFFFFF is "all desktops"; some window managers want the sticky state instead.
    const auto send = [&](xcb_atom_t type, std::array<uint32_t, 5> data) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = type;
        std::copy(data.begin(), data.end(), message.data.data32);
        xcb_send_event(connection, 0, root, mask, reinterpret_cast<const char *>(&message));
    };
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                        atom(connection, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    send(atom(connection, "_NET_WM_DESKTOP"), {allDesktops, 1, 0, 0, 0});
    // Sticky, and out of the task bar and the pager (a tool window is not in them by type
    // alone on every window manager).
    constexpr uint32_t add = 1;
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    send(state, {add, atom(connection, "_NET_WM_STATE_STICKY"), XCB_ATOM_NONE, 1, 0});
    send(state, {add, atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                 atom(connection, "_NET_WM_STATE_SKIP_PAGER"), 1, 0});
    xcb_flush(connection);
}
