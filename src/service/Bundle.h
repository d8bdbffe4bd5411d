#pragma once

#include <QString>
#include <optional>

//! Whether the process runs from its installed layout: the executable in <prefix>/bin with its
//! resources in <prefix>/share/morvantide. The build tree mirrors that layout.
namespace Bundle {

//! The resource directory for an executable in executableDir, when it exists.
std::optional<QString> resourceDirectory(const QString &executableDir);
//! The application's icon drawn at size × size pixels, where its resources put it
//! (<prefix>/share/icons/hicolor/<size>x<size>/apps/<app id>.png), when it is there.
std::optional<QString> iconFile(const QString &executableDir, int size);
//! The bundle identifier (the app id) of a process whose executable is in executableDir:
//! present exactly when its resource directory exists.
std::optional<QString> identifier(const QString &executableDir);
//! The same for the running process.
std::optional<QString> identifier();

} // namespace Bundle
