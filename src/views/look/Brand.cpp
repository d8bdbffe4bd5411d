#include "Brand.h"

#include "service/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>

std::optional<QImage> Brand::loadLogo(const QString &resourceDirectory)
{
    QImageReader reader(QDir(resourceDirectory).filePath(QStringLiteral("logo.png")), "png");
    // A PNG and nothing else: without this, the reader asks every image plugin (and so loads
    // the SVG one, with its libraries) whether it reads "png".
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

const std::optional<QImage> &Brand::logo()
{
    static const std::optional<QImage> loaded = []() -> std::optional<QImage> {
        const auto directory = Bundle::resourceDirectory(QCoreApplication::applicationDirPath());
        if (!directory) {
            return std::nullopt;
        }
        return loadLogo(*directory);
    }();
    return loaded;
}
