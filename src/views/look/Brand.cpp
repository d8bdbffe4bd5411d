#include "Brand.h"

#include "service/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>

std::optional<QImage> Brand::loadLogo(const QString &resourceDirectory)
{
    QImageReader reader(QDir(resourceDirectory).filePath(QStringLiteral("logo.png")), "png");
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
