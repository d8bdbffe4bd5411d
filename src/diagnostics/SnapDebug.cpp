/*
 * Moves the floating panel once and logs its frame right after the move and again a second later,
 * so that snapping shows as a difference between the two lines. The check runs as a detached
 * coroutine with its own copy of the log. It looks the panel up only after the first wait.
 */
#include "SnapDebug.h"

#include "DebugLog.h"
#include "WindowDebug.h"

#include "service/Clock.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// The screen that holds most of the frame; none when the frame is on no screen.
QScreen *screenOf(const QRect &frame)
{
    // An empty intersection has area 0 and cannot beat the start value, so a frame off every
    // screen gives null; on a tie the earlier screen stays.
    QScreen *best = nullptr;
    qint64 bestArea = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best;
}

QCoro::Task<> checkSnap(Clock *clock, DebugLog log)
{
    co_await clock->sleep(2s);
    QPointer<QWidget> panel;
    QScreen *screen = nullptr;
    // The floating panel lives in the shell, which builds on this library: it is known by its
    // class name.
    for (QWidget *window : WindowDebug::windows()) {
        if (WindowDebug::className(window) == u"OverlayPanel" && window->isVisible()) {
            screen = screenOf(window->frameGeometry());
            if (screen) {
                panel = window;
                break;
            }
        }
    }
    if (!panel) {
        co_return;
    }
    const QRect usable = screen->availableGeometry();
    const QSize size = panel->frameGeometry().size();
    constexpr int inset = 25;
    // For a usable area 1920 wide at x = 0 and a frame 340 wide, x is 0 + 1920 - 340 - 25 = 1555.
    panel->move(usable.x() + usable.width() - size.width() - inset, usable.y() + inset);
    log.write(QStringLiteral("dropped ") + WindowDebug::rectText(panel->frameGeometry()) +
              QStringLiteral(" visible ") + WindowDebug::rectText(usable));
    co_await clock->sleep(1s);
    // The panel may have been destroyed during the wait.
    if (panel) {
        log.write(QStringLiteral("settled ") + WindowDebug::rectText(panel->frameGeometry()));
    }
}

} // namespace

void SnapDebug::runIfAsked(Clock *clock, QIODevice *log)
{
    if (!qEnvironmentVariableIsSet("MORVANTIDE_DEBUG_SNAP")) {
        return;
    }
    checkSnap(clock, DebugLog(log));
}
