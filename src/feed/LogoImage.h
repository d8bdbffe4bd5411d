#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

//! Turns the bytes of a company logo into the image the rows draw. Only PNG and JPEG are read
//! (recognised by their first bytes, whatever the answer's type says); the size is read from
//! the header before anything is decoded, an image larger than LargestSide on either side is
//! refused, and the picture is decoded straight to fit side × side pixels, keeping its shape.
namespace LogoImage {

//! A logo is asked for at 64 pixels; a service may send a few times that, never more.
constexpr int LargestSide = 1024;

//! The decoded logo, at most side × side pixels, or nothing for anything else (another format,
//! too large, damaged).
std::optional<QImage> decode(const QByteArray &bytes, int side);

} // namespace LogoImage
