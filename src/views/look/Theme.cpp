/*
 * Defines the palette's colours through one macro, along with the arithmetic that tints them and
 * picks a readable focus mark. focusRing rests on contrast, which in turn compares the relative
 * luminance of two colours.
 */
#include "Theme.h"

#include <cmath>

// The function-local static is built on the first call and lives until the process ends, so the
// returned reference may be kept. The variadic part accepts three channels or a ready QColor.
#define MORVANTIDE_THEME_COLOUR(name, ...)                                                         \
    const QColor &Theme::name()                                                                    \
    {                                                                                              \
        static const QColor colour(__VA_ARGS__);                                                   \
        return colour;                                                                             \
    }

MORVANTIDE_THEME_COLOUR(bg, 7, 8, 10)
MORVANTIDE_THEME_COLOUR(surface, 15, 16, 18)
MORVANTIDE_THEME_COLOUR(elevated, 22, 23, 26)
MORVANTIDE_THEME_COLOUR(secondary, 24, 25, 28)
MORVANTIDE_THEME_COLOUR(border, 33, 35, 38)
MORVANTIDE_THEME_COLOUR(borderStrong, 54, 56, 60)
MORVANTIDE_THEME_COLOUR(hairline, QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.075f))
MORVANTIDE_THEME_COLOUR(text, 246, 247, 248)
MORVANTIDE_THEME_COLOUR(muted, 174, 177, 182)
MORVANTIDE_THEME_COLOUR(dim, 138, 140, 145)
MORVANTIDE_THEME_COLOUR(brand, 180, 242, 78)
MORVANTIDE_THEME_COLOUR(onBrand, 12, 18, 4)
MORVANTIDE_THEME_COLOUR(accent, 29, 36, 21)
MORVANTIDE_THEME_COLOUR(up, 94, 219, 129)
MORVANTIDE_THEME_COLOUR(down, 255, 96, 86)
MORVANTIDE_THEME_COLOUR(amber, 241, 196, 94)

#undef MORVANTIDE_THEME_COLOUR

QColor Theme::withOpacity(const QColor &color, qreal opacity)
{
    QColor result = color;
    // Scales the colour's own alpha instead of replacing it: hairline at 0.5 ends near 0.0375.
    result.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return result;
}

namespace {

qreal relativeLuminance(const QColor &color)
{
    // Undoes the sRGB transfer curve, since the weights below apply to linear light. They add up
    // to 1, so white gives 1 and black 0.
    const auto channel = [](qreal value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

} // namespace

qreal Theme::contrast(const QColor &a, const QColor &b)
{
    const qreal la = relativeLuminance(a);
    const qreal lb = relativeLuminance(b);
    // The lighter colour goes on top, so argument order does not matter; white and black give 1.05
    // / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Theme::focusRing(const QColor &under)
{
    const QColor fill = under.alpha() == 0 ? bg() : under;
    // A tie goes to the text colour. On brand, text reaches about 1.2 and bg about 15, so bg wins.
    return contrast(text(), fill) >= contrast(bg(), fill) ? text() : bg();
}
