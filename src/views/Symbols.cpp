/*
 * Finds SVG symbols in the application's resources and draws them in any colour. draw() picks the
 * size and pixel ratio and asks image(), which renders a symbol once and answers later requests
 * from its cache. A symbol that is missing or unreadable gives a null image, and draw() then
 * paints nothing.
 */
#include "Symbols.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>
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
        // Drops the four characters of ".svg": "apple.logo.svg" becomes "apple.logo".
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
    // Failures return before the insert below, so they are not remembered and are looked up again
    // each time.
    if (!exists(name)) {
        return {};
    }
    QSvgRenderer renderer(pathOf(name));
    if (!renderer.isValid()) {
        return {};
    }
    // Rounded up to whole pixels: side 13 at ratio 1.5 is 19.5, so 20.
    const int pixels = std::max(1, static_cast<int>(std::ceil(side * devicePixelRatio)));
    QImage result(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    {
        // The block ends the painter before the image is changed, cached and returned.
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

void Symbols::draw(QPainter *painter, const QString &name, const QRectF &rect, const QColor &color)
{
    const qreal side = std::min(rect.width(), rect.height());
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QImage picture = image(name, side, color, ratio);
    if (picture.isNull()) {
        return;
    }
    // A centred square: in a rectangle 40 wide and 28 high, side is 28 and the square starts 6
    // from the left. Giving the target's size also absorbs the rounding up in image().
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, picture);
    painter->restore();
}
