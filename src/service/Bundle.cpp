/*
 * Locates installed resources relative to the executable's directory, asking the disk on each call
 * and caching nothing.
 */
#include "Bundle.h"

#include "Config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

std::optional<QString> Bundle::resourceDirectory(const QString &executableDir)
{
    const QFileInfo info(QDir(executableDir).filePath(QStringLiteral("../share/morvantide")));
    if (!info.isDir()) {
        return std::nullopt;
    }
    // Resolves the ".." and symbolic links; without links, /usr/bin gives /usr/share/morvantide.
    return info.canonicalFilePath();
}

std::optional<QString> Bundle::iconFile(const QString &executableDir, int size)
{
    // The first argument fills both %1, so size 48 looks in 48x48/apps.
    const QFileInfo info(QDir(executableDir)
                             .filePath(QStringLiteral("../share/icons/hicolor/%1x%1/apps/%2.png")
                                           .arg(size)
                                           .arg(Config::appId())));
    if (!info.isFile()) {
        return std::nullopt;
    }
    return info.canonicalFilePath();
}

std::optional<QString> Bundle::identifier(const QString &executableDir)
{
    if (!resourceDirectory(executableDir)) {
        return std::nullopt;
    }
    return Config::appId();
}

std::optional<QString> Bundle::identifier()
{
    // The QCoreApplication must already exist, or its directory path is empty.
    return identifier(QCoreApplication::applicationDirPath());
}
