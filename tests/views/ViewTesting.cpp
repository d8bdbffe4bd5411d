/*
 * Draws widgets into images at a chosen device-pixel ratio and reads colours back from them in
 * logical coordinates. An image carries its ratio from render() on, and pixel() and inked() take
 * it from there to find device pixels, so callers never scale positions themselves. Painting on a
 * real window is watched separately: showAtRest() gets the first paints out of the way through
 * deliverPaints(), so that a PaintCount installed afterwards sees later ones.
 */
#include "ViewTesting.h"

#include "views/look/Fonts.h"
#include "views/look/Theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

void ViewTesting::useAppFonts()
{
    // A function's static is initialised once, so later calls register nothing again.
    static const bool done = [] {
        Fonts::registerFonts();
        return true;
    }();
    Q_UNUSED(done);
}

void ViewTesting::placeOnScreen(QWidget *widget, qreal devicePixelRatio)
{
    QWidget *window = widget->window();
    if (window->devicePixelRatioF() == devicePixelRatio) {
        return;
    }
    const QList<QScreen *> screens = QGuiApplication::screens();
    const auto found = std::find_if(screens.cbegin(), screens.cend(), [&](const QScreen *screen) {
        return screen->devicePixelRatio() == devicePixelRatio;
    });
    // Ratios are compared exactly, and without a match the process ends here: an image at another
    // ratio would make every later pixel check meaningless.
    if (found == screens.cend()) {
        qFatal("no screen at device-pixel ratio %g: run the view tests with "
               "QT_QPA_PLATFORM=offscreen:configfile=tests/views/screens.json",
               devicePixelRatio);
    }
    window->setScreen(*found);
    if (widget->devicePixelRatioF() != devicePixelRatio) {
        qFatal("the widget did not take the ratio %g of its new screen", devicePixelRatio);
    }
}

QImage ViewTesting::render(QWidget *widget, qreal devicePixelRatio)
{
    placeOnScreen(widget, devicePixelRatio);
    widget->ensurePolished();
    // A widget that was never shown may still have its layout pending. Activating it places the
    // children, and can change the widget's own size, so the size is read only afterwards.
    if (widget->layout()) {
        widget->layout()->activate();
    }
    const QSize size = widget->size();
    // The image is sized in device pixels: 100 x 40 at ratio 2 gives 200 x 80. Its ratio must be
    // set before drawing, or the widget would fill only the top left quarter.
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Theme::bg());
    // DrawChildren alone leaves out the window background, so whatever the widget does not paint
    // keeps the fill colour.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QString ViewTesting::save(const QImage &image, const QString &name)
{
    const QByteArray root = qgetenv("MORVANTIDE_TEST_BINARY_DIR");
    QDir dir(root.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(root));
    dir.mkpath(QStringLiteral("renders"));
    const QString path = dir.filePath(QStringLiteral("renders/%1.png").arg(name));
    image.save(path);
    return path;
}

QColor ViewTesting::pixel(const QImage &image, QPointF logicalPoint)
{
    const qreal ratio = image.devicePixelRatio();
    // The cast cuts off the fraction: 3.5 at ratio 1.5 is 5.25, so device pixel 5.
    return image.pixelColor(static_cast<int>(logicalPoint.x() * ratio),
                            static_cast<int>(logicalPoint.y() * ratio));
}

QColor ViewTesting::over(const QColor &top, const QColor &bottom)
{
    // Treats bottom as opaque and ignores its alpha: black at alpha 0.5 over white gives 0.5 in
    // each channel.
    const float a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
                            top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

bool ViewTesting::near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance &&
           std::abs(a.alpha() - b.alpha()) <= tolerance;
}

void ViewTesting::hover(QWidget *widget, bool inside)
{
    if (inside) {
        const QPointF centre = QRectF(widget->rect()).center();
        // Sent straight to the widget and handled before this returns; the real pointer does not
        // move.
        QEnterEvent enter(centre, widget->mapTo(widget->window(), centre),
                          widget->mapToGlobal(centre));
        QCoreApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
}

bool ViewTesting::inked(const QImage &image, const QRectF &logicalArea, const QColor &base,
                        const QColor &ink, qreal minCoverage)
{
    const qreal ratio = image.devicePixelRatio();
    // Rounds outwards, so pixels the area only partly covers count too. An area outside the image
    // becomes empty and finds no ink.
    const QRect area = QRectF(logicalArea.topLeft() * ratio, logicalArea.size() * ratio)
                           .toAlignedRect()
                           .intersected(image.rect());
    const int channels[2][3] = {{base.red(), base.green(), base.blue()},
                                {ink.red(), ink.green(), ink.blue()}};
    // The channel where ink and base differ most measures the coverage; the others must agree.
    int widest = 0;
    for (int c = 1; c < 3; ++c) {
        if (std::abs(channels[1][c] - channels[0][c]) >
            std::abs(channels[1][widest] - channels[0][widest])) {
            widest = c;
        }
    }
    // The sign is kept so that dark ink on a light base works: from 255 to 55 the span is -200,
    // and a pixel at 155 has coverage -100 / -200 = 0.5.
    const int span = channels[1][widest] - channels[0][widest];
    if (span == 0) {
        return false;
    }
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int got[3] = {pixel.red(), pixel.green(), pixel.blue()};
            const qreal coverage = qreal(got[widest] - channels[0][widest]) / span;
            if (coverage < minCoverage) {
                continue;
            }
            bool agrees = true;
            for (int c = 0; c < 3; ++c) {
                const qreal expected =
                    channels[0][c] + coverage * (channels[1][c] - channels[0][c]);
                // Rejects another colour that merely matches in the widest channel, with 6 levels
                // of slack. If green goes from 255 to 155, coverage 0.5 expects 205 and accepts
                // 199 to 211.
                agrees = agrees && std::abs(got[c] - expected) <= 6;
            }
            if (agrees) {
                return true;
            }
        }
    }
    return false;
}

ViewTesting::PaintCount::PaintCount(QWidget *widget) : m_widget(widget)
{
    // Not the widget's child: a test may keep the count apart from it (a filter that goes
    // first takes itself off the widget).
    widget->installEventFilter(this);
}

bool ViewTesting::PaintCount::eventFilter(QObject *watched, QEvent *event)
{
    // Paints of child widgets are not counted, as the filter sits on this widget alone. The event
    // is passed on, so the widget still draws.
    if (watched == m_widget && event->type() == QEvent::Paint) {
        ++m_count;
        m_region += static_cast<QPaintEvent *>(event)->region();
    }
    return QObject::eventFilter(watched, event);
}

bool ViewTesting::showAtRest(QWidget *widget)
{
    widget->window()->show();
    if (!QTest::qWaitForWindowExposed(widget->window())) {
        return false;
    }
    deliverPaints();
    return true;
}

void ViewTesting::deliverPaints()
{
    // The toolkit posts its request to draw at low priority, behind whatever else is queued.
    QCoreApplication::sendPostedEvents();
    // The second round catches what handlers in the first one posted, such as a repaint after a
    // layout change.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
