#include "StatusIcon.h"

#include "views/look/Symbols.h"
#include "views/look/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace {

// The rim around the bolt and the ring around the badge: the dark of text on the brand.
QColor rimColor()
{
    return Theme::onBrand();
}

// The bolt with a one-pixel dark rim, inside a square of side pixels.
void drawBolt(QPainter &painter, int side)
{
    const int inset = side >= 32 ? 2 : 1;
    const qreal bolt = side - 2 * inset;
    const QImage rim = Symbols::image(QStringLiteral("bolt.fill"), bolt, rimColor(), 1.0);
    const QImage fill =
        Symbols::image(QStringLiteral("bolt.fill"), bolt, StatusIcon::boltColor(), 1.0);
    const int width = side >= 32 ? 2 : 1;
    for (int dx = -width; dx <= width; ++dx) {
        for (int dy = -width; dy <= width; ++dy) {
            if (dx != 0 || dy != 0) {
                painter.drawImage(QPoint(inset + dx, inset + dy), rim);
            }
        }
    }
    painter.drawImage(QPoint(inset, inset), fill);
}

// Figures of three by five pixels, drawn on whole pixels: at the sizes of a tray a text face's
// figures blur into each other, these stay sharp, and all are equally wide.
const char *glyph(QChar c)
{
    switch (c.unicode()) {
    case '0':
        return "111101101101111";
    case '1':
        return "010110010010111";
    case '2':
        return "111001111100111";
    case '3':
        return "111001111001111";
    case '4':
        return "101101111001001";
    case '5':
        return "111100111001111";
    case '6':
        return "111100111101111";
    case '7':
        return "111001010010010";
    case '8':
        return "111101111101111";
    case '9':
        return "111101111001111";
    case '+':
        return "000010111010000";
    default:
        return "000000000000000";
    }
}

void drawBadge(QPainter &painter, const QString &count, int side)
{
    const int height = std::max(8, static_cast<int>(std::lround(side * 0.5)));
    // The figures' pixel: the figures take about half the badge's height.
    const int unit = std::max(1, static_cast<int>(std::lround(height * 0.55 / 5)));
    const int textWidth = static_cast<int>(count.size()) * 4 * unit - unit;
    const int padding = std::max(2, height / 4);
    const int width = std::min(side, std::max(height, textWidth + 2 * padding));
    const QRectF pill(side - width, side - height, width, height);

    QPainterPath path;
    path.addRoundedRect(pill, height / 2.0, height / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(rimColor());
    painter.drawPath(path);
    QPainterPath inner;
    const QRectF innerPill = pill.adjusted(1, 1, -1, -1);
    inner.addRoundedRect(innerPill, innerPill.height() / 2.0, innerPill.height() / 2.0);
    painter.setBrush(StatusIcon::badgeColor());
    painter.drawPath(inner);

    // Whole pixels, no smoothing: the figures are drawn as the pixels they are.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::white);
    const int left = (side - width) + (width - textWidth + 1) / 2;
    const int top = (side - height) + (height - 5 * unit + 1) / 2;
    for (qsizetype i = 0; i < count.size(); ++i) {
        const char *bits = glyph(count.at(i));
        const int x0 = left + static_cast<int>(i) * 4 * unit;
        for (int row = 0; row < 5; ++row) {
            for (int column = 0; column < 3; ++column) {
                if (bits[row * 3 + column] == '1') {
                    painter.drawRect(x0 + column * unit, top + row * unit, unit, unit);
                }
            }
        }
    }
}

} // namespace

QList<int> StatusIcon::sizes()
{
    return {16, 22, 24, 32, 48, 64};
}

QColor StatusIcon::badgeColor()
{
    return QColor(214, 40, 40);
}

QColor StatusIcon::boltColor()
{
    return Theme::brand();
}

QImage StatusIcon::render(const QString &count, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawBolt(painter, side);
    if (!count.isEmpty()) {
        drawBadge(painter, count, side);
    }
    return image;
}

QIcon StatusIcon::icon(const QString &count)
{
    QIcon icon;
    for (int side : sizes()) {
        icon.addPixmap(QPixmap::fromImage(render(count, side)));
    }
    return icon;
}
