/*
 * Runs one detached coroutine that waits, renders the feed view to PNG files one after the other,
 * and quits the application at the end. Each picture gets a fresh window and view, which are laid
 * out, left to settle, laid out again and then drawn into an image. The pictures share one store,
 * so a tab set on it shows in the pictures that follow. Since the store may go away during any
 * wait, it is checked again before each use.
 */
#include "Snapshot.h"

#include "feed/FeedStore.h"
#include "feed/FeedTab.h"
#include "service/Clock.h"
#include "views/FeedView.h"
#include "views/FeedViewFactory.h"
#include "views/PanelSwitch.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Sizes in points.
constexpr QSize menuSize(420, 580);
constexpr int overlayWidth = 340;
constexpr int overlayHeight = 360;
constexpr int foldedHeight = 96;
// The floating panel's card.
constexpr qreal cornerRadius = 14;
// Off every screen.
constexpr QPoint offScreen(-5000, -5000);

// Without tabs the waits add up to 8 + 1.5 + 4 + 1.5 + 1.5 = 16.5 s; each tab adds 5 + 1.5 + 4 +
// 1.5 = 12 s.
constexpr auto firstWait = 8s;
constexpr auto againWait = 4s;
constexpr auto settleWait = 1500ms;
constexpr auto tabWait = 5s;

// Passed by value, so each coroutine keeps its own copy across its waits. The store and overlay
// pointers turn null on destruction; views and clock are plain pointers and must outlive the whole
// sequence.
struct Scene
{
    QPointer<FeedStore> store;
    QPointer<PanelSwitch> overlay;
    const FeedViewFactory *views;
    Clock *clock;
    QString directory;
};

void clearPauseIfLive(FeedStore *store)
{
    if (store && qEnvironmentVariableIsSet("MORVANTIDE_SNAPSHOT_LIVE")) {
        store->setPausedUntil(std::nullopt);
    }
}

void layOut(QWidget *view)
{
    // Layout requests are normally handled later by the event loop; delivering them now keeps a
    // picture from showing outdated geometry.
    view->ensurePolished();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (view->layout()) {
        view->layout()->activate();
    }
}

// The view drawn at its screen's device-pixel ratio over a transparent ground; in overlay mode
// clipped to the card's rounded rectangle.
QImage capture(QWidget *view, Mode mode)
{
    const qreal ratio = view->devicePixelRatioF();
    const QSize size = view->size();
    // The image is sized in device pixels: 420 × 580 points at ratio 1.5 give 630 × 870. Setting
    // the ratio on it below lets the painting go on in points.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return {};
    }
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    if (mode != Mode::overlay) {
        return image;
    }
    QImage card(image.size(), QImage::Format_ARGB32_Premultiplied);
    card.setDevicePixelRatio(ratio);
    card.fill(Qt::transparent);
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), cornerRadius, cornerRadius);
    // The white shape serves only as a mask: SourceIn keeps the picture in proportion to the alpha
    // already there, so corners come out transparent and edge pixels partly so.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.drawImage(QPointF(0, 0), image);
    painter.end();
    return card;
}

// Renders the feed view in mode at size in a borderless window off every screen, after letting
// it settle, and writes it to path as PNG; a failure to write is ignored.
QCoro::Task<> write(Scene scene, Mode mode, QSize size, QString path)
{
    clearPauseIfLive(scene.store);
    if (!scene.store) {
        co_return;
    }
    // Owned by the coroutine, so the window goes away on the early return as well. Bypassing the
    // X11 window manager keeps it from placing the window elsewhere.
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint |
                                                         Qt::X11BypassWindowManagerHint);
    window->setObjectName(QStringLiteral("Snapshot"));
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setGeometry(QRect(offScreen, size));
    FeedView *view = scene.views->make(mode, scene.overlay, window.get());
    view->setFixedSize(size);
    view->move(0, 0);
    window->show();
    window->raise();
    layOut(view);

    // Pending updates, image loads and animations run meanwhile.
    co_await scene.clock->sleep(settleWait);

    if (!scene.store) {
        co_return;
    }
    // Again: a page that answered during the wait may have brought the pause back.
    clearPauseIfLive(scene.store);
    layOut(view);
    const QImage image = capture(view, mode);
    if (!image.isNull()) {
        image.save(path, "PNG");
    }
    window->hide();
}

QCoro::Task<> sequence(Scene scene)
{
    co_await scene.clock->sleep(firstWait);
    const QString menuPath = scene.directory + QStringLiteral("/menu.png");
    co_await write(scene, Mode::menu, menuSize, menuPath);
    // The second picture goes to the same path and replaces the first; if the store is gone by
    // then, the first one stays.
    co_await scene.clock->sleep(againWait);
    co_await write(scene, Mode::menu, menuSize, menuPath);
    // Read only now, so folding or unfolding during the earlier waits still counts; a missing
    // overlay gives the full height.
    const bool folded = scene.overlay && scene.overlay->isFolded();
    co_await write(scene, Mode::overlay, QSize(overlayWidth, folded ? foldedHeight : overlayHeight),
                   scene.directory + QStringLiteral("/overlay.png"));

    if (qEnvironmentVariableIsSet("MORVANTIDE_SNAPSHOT_TABS")) {
        for (const FeedTab tab : {FeedTab::following, FeedTab::insiderBuys}) {
            if (scene.store) {
                scene.store->setTab(tab);
            }
            co_await scene.clock->sleep(tabWait);
            const QString path = scene.directory + QStringLiteral("/menu-") +
                                 FeedTabs::rawValue(tab) + QStringLiteral(".png");
            co_await write(scene, Mode::menu, menuSize, path);
            co_await scene.clock->sleep(againWait);
            co_await write(scene, Mode::menu, menuSize, path);
        }
    }
    // Reached even when the store has gone and the pictures were skipped, so the run still ends.
    QCoreApplication::quit();
}

} // namespace

void Snapshot::runIfAsked(const FeedViewFactory *views, PanelSwitch *overlay, Clock *clock)
{
    if (!qEnvironmentVariableIsSet("MORVANTIDE_SNAPSHOT")) {
        return;
    }
    sequence(
        Scene{views->store(), overlay, views, clock, qEnvironmentVariable("MORVANTIDE_SNAPSHOT")});
}
