// The logo decoder: whatever bytes arrive as a company's logo. A decoded logo is never larger
// than the side it was asked to fit, and nothing but PNG and JPEG is decoded.

#include "FuzzInput.h"
#include "feed/LogoImage.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Image readers are plugins found through the application's library paths.
    static int argc = 1;
    static char name[] = "fuzz_logo_image";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    const QByteArray bytes = FuzzInput::bytes(data, size);
    constexpr int side = 72;
    if (const std::optional<QImage> image = LogoImage::decode(bytes, side)) {
        FuzzInput::check(!image->isNull(), "a decoded logo has pixels");
        FuzzInput::check(image->width() <= side && image->height() <= side,
                         "a decoded logo fits the side asked for");
        FuzzInput::check(bytes.startsWith("\x89PNG") || bytes.startsWith("\xff\xd8\xff"),
                         "only PNG and JPEG are decoded");
    }
    return 0;
}
