#include "TrayPopup.h"

#include "views/FeedView.h"
#include "views/FeedViewFactory.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

TrayPopup::TrayPopup(const FeedViewFactory &views, PanelSwitch *overlay, QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint),
      m_view(views.make(Mode::menu, overlay, this))
{
    setObjectName(QStringLiteral("TrayPopup"));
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

void TrayPopup::showAt(const QRect &anchor)
{
    QScreen *screen = anchor.isNull() ? nullptr : QGuiApplication::screenAt(anchor.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        move(placement(anchor, screen->geometry(), screen->availableGeometry(), size()));
    }
    show();
    raise();
    activateWindow();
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
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TrayPopup::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        m_closedAt.start();
        Q_EMIT closed();
    }
}
