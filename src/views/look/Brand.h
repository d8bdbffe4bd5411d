#pragma once

#include <QImage>
#include <QString>
#include <optional>

//! The brand image "logo.png" of the resource directory, read once on first use.
namespace Brand {

//! The image in <resourceDirectory>/logo.png; empty when there is none or it cannot be read.
std::optional<QImage> loadLogo(const QString &resourceDirectory);

//! The running executable's brand image, loaded on first use and kept for the life of the
//! process; a missing or unreadable image is not retried.
const std::optional<QImage> &logo();

} // namespace Brand
