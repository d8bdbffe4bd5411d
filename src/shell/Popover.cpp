/*
 * Hosts a FeedView in a frameless popup of fixed size. showAt chooses a screen, takes the position
 * from placement and moves there before it shows and activates the window. A hide from within the
 * application starts the clock that msecsSinceClosed reads and emits closed(). With the debug
 * variable set, showAt also arms a paint clock, which event reports once and then disarms.
 */
#include "Popover.h"

#include "views/FeedView.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <cstdio>

Popover::Popover(FeedStore *store, OverlayControl *overlay, const FeedViewDeps &deps,
                 QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint),
      m_view(new FeedView(store, Mode::menu, overlay, deps, this))
{
    setObjectName(QStringLiteral("Popover"));
    setWindowTitle(QStringLiteral("Morvantide"));
    // The click that closes the popup stays with whatever it landed on: on the tray icon it must
    // not reopen the popup it just closed.
    setAttribute(Qt::WA_NoMouseReplay);
    setFixedSize(Width, Height);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
}

QPoint Popover::placement(const QRect &anchor, const QRect &screen, const QRect &available,
                          const QSize &size)
{
    // QRect's right() and bottom() name the last pixel inside, hence the + 1. The max comes last,
    // so a popup larger than the area keeps its top left corner inside.
    const auto keepInside = [&](int x, int y) {
        x = std::max(available.left(), std::min(x, available.right() + 1 - size.width()));
        y = std::max(available.top(), std::min(y, available.bottom() + 1 - size.height()));
        return QPoint(x, y);
    };
    if (anchor.isNull()) {
        return keepInside(available.right() + 1 - Margin - size.width(), available.top() + Margin);
    }
    const int x = anchor.center().x() - size.width() / 2;
    // In the lower half the popup opens upwards: with an anchor top of 1050 and a height of 600, y
    // is 450 - Gap.
    const bool lowerHalf = anchor.center().y() > screen.center().y();
    const int y = lowerHalf ? anchor.top() - Gap - size.height() : anchor.bottom() + 1 + Gap;
    return keepInside(x, y);
}

void Popover::showAt(const QRect &anchor, const QElapsedTimer &askedAt)
{
    // screenAt gives null for a point on no screen, so a stale anchor falls back to the primary
    // screen too.
    QScreen *screen = anchor.isNull() ? nullptr : QGuiApplication::screenAt(anchor.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        move(placement(anchor, screen->geometry(), screen->availableGeometry(), size()));
    }
    if (qEnvironmentVariableIsSet("MORVANTIDE_DEBUG_PAINT")) {
        m_paintClock = askedAt;
        if (!m_paintClock.isValid()) {
            m_paintClock.start();
        }
    }
    show();
    raise();
    activateWindow();
}

bool Popover::event(QEvent *event)
{
    // The base class paints while handling UpdateRequest, so it must run before the clock is read.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::UpdateRequest && m_paintClock.isValid()) {
        std::fprintf(stderr, "morvantide: popup painted %.1f ms after opening\n",
                     double(m_paintClock.nsecsElapsed()) / 1e6);
        m_paintClock.invalidate();
    }
    return handled;
}

qint64 Popover::msecsSinceClosed() const
{
    return m_closedAt.isValid() ? m_closedAt.elapsed() : -1;
}

void Popover::keyPressEvent(QKeyEvent *event)
{
    // While the popup holds the keyboard, the global combination arrives here instead of at the
    // hotkey's grab; it closes the popup as the hotkey would.
    const bool hotkey =
        event->key() == Qt::Key_Space &&
        (event->modifiers() & ~Qt::KeypadModifier) == (Qt::ControlModifier | Qt::AltModifier);
    if (event->key() == Qt::Key_Escape || hotkey) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Popover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Spontaneous hides come from the window system, such as minimising, and do not count as
    // closing.
    if (!event->spontaneous()) {
        m_closedAt.start();
        Q_EMIT closed();
    }
}
