#include "LogoImage.h"

#include <QBuffer>
#include <QImageReader>

namespace {

// The formats a logo may come in, by their signatures. Checked before any reader is asked, so
// that no other image plugin (SVG, with its own idea of size, among them) is loaded or tried.
const char *formatOf(const QByteArray &bytes)
{
    static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    static const QByteArray jpeg("\xff\xd8\xff", 3);
    if (bytes.startsWith(png)) {
        return "png";
    }
    if (bytes.startsWith(jpeg)) {
        return "jpeg";
    }
    return nullptr;
}

} // namespace

std::optional<QImage> LogoImage::decode(const QByteArray &bytes, int side)
{
    const char *format = formatOf(bytes);
    if (!format || side < 1) {
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    // The header's size, read without decoding: a small file may unpack to a huge picture.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > LargestSide ||
        size.height() > LargestSide) {
        return std::nullopt;
    }
    // Belt and braces: whatever a reader allocates for this image stays within a few megabytes.
    reader.setAllocationLimit(16);
    if (size.width() > side || size.height() > side) {
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio).expandedTo({1, 1}));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    // A reader that ignores the scaled size (some formats do) still leaves a small image kept.
    if (image.width() > side || image.height() > side) {
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}
