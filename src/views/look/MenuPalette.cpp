#include "MenuPalette.h"

#include "Theme.h"

QPalette menuPalette(QPalette palette)
{
    // The menus are dark like everything under the feed view.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, Theme::secondary());
        palette.setColor(group, QPalette::Base, Theme::secondary());
        palette.setColor(group, QPalette::Button, Theme::secondary());
        palette.setColor(group, QPalette::WindowText, Theme::text());
        palette.setColor(group, QPalette::Text, Theme::text());
        palette.setColor(group, QPalette::ButtonText, Theme::text());
        palette.setColor(group, QPalette::Highlight, Theme::brand());
        palette.setColor(group, QPalette::HighlightedText, Theme::onBrand());
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, Theme::secondary());
    palette.setColor(QPalette::Disabled, QPalette::Base, Theme::secondary());
    palette.setColor(QPalette::Disabled, QPalette::Button, Theme::secondary());
    palette.setColor(QPalette::Disabled, QPalette::WindowText, Theme::muted());
    palette.setColor(QPalette::Disabled, QPalette::Text, Theme::muted());
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, Theme::muted());
    palette.setColor(QPalette::Disabled, QPalette::Light, Theme::secondary());
    return palette;
}
