#include "Symbols.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>
#include <QTransform>
#include <cmath>

namespace {

QString pathOf(const QString &name)
{
    return QStringLiteral(":/morvantide/symbols/%1.svg").arg(name);
}

} // namespace

QStringList Symbols::names()
{
    QStringList result;
    const QStringList files = QDir(QStringLiteral(":/morvantide/symbols"))
                                  .entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        result.append(file.chopped(4));
    }
    return result;
}

bool Symbols::exists(const QString &name)
{
    return !name.isEmpty() && QFile::exists(pathOf(name));
}

QImage Symbols::image(const QString &name, qreal side, const QColor &color, qreal devicePixelRatio)
{
    if (side <= 0) {
        return {};
    }
    // Buttons draw their symbol on every paint: each symbol is read and drawn once per size,
    // colour and pixel ratio (a handful of each). Views live on the main thread only.
    static QHash<QString, QImage> drawn;
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(name)
                            .arg(side)
                            .arg(color.rgba64().toArgb32(), 0, 16)
                            .arg(devicePixelRatio);
    const auto found = drawn.constFind(key);
    if (found != drawn.cend()) {
        return *found;
    }
    if (!exists(name)) {
        return {};
    }
    QSvgRenderer renderer(pathOf(name));
    if (!renderer.isValid()) {
        return {};
    }
    const int pixels = std::max(1, static_cast<int>(std::ceil(side * devicePixelRatio)));
    QImage result(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // The files are drawn in black; the colour replaces it, keeping the shape's coverage.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(result.rect(), color);
    }
    result.setDevicePixelRatio(devicePixelRatio);
    drawn.insert(key, result);
    return result;
}

QPointF Symbols::onDevicePixels(const QPainter *painter, const QPointF &point)
{
    const QTransform toDevice = painter->deviceTransform();
    if (toDevice.type() > QTransform::TxScale) {
        return point; // rotated or sheared: there is no pixel grid to meet
    }
    const QPointF device = toDevice.map(point);
    return toDevice.inverted().map(QPointF(std::round(device.x()), std::round(device.y())));
}

void Symbols::draw(QPainter *painter, const QString &name, const QRectF &rect, const QColor &color)
{
    const qreal side = std::min(rect.width(), rect.height());
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QImage picture = image(name, side, color, ratio);
    if (picture.isNull()) {
        return;
    }
    // Drawn pixel for pixel: the picture at its own size, its corner on a whole device pixel, so
    // that no edge is smeared over two pixels by resampling.
    const QSizeF shown = picture.deviceIndependentSize();
    const QPointF corner =
        onDevicePixels(painter, rect.center() - QPointF(shown.width() / 2, shown.height() / 2));
    painter->drawImage(corner, picture);
}
