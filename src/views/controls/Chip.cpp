/*
 * A capsule button with two faces, picked by its active flag. Changing the flag swaps the whole
 * Look through setLook, which also handles layout and repainting.
 */
#include "Chip.h"

#include "views/look/Fonts.h"
#include "views/look/Theme.h"

CapsuleButton::Look Chip::lookOf(bool active)
{
    if (active) {
        // Made with plain, so hovering leaves an active chip unchanged.
        return plain(Fonts::sans(FontSize, QFont::DemiBold), Theme::onBrand(), Theme::brand(),
                     PaddingX, PaddingY);
    }
    return Look{Fonts::sans(FontSize, QFont::Medium),
                Theme::muted(),
                Theme::secondary(),
                Theme::elevated(),
                PaddingX,
                PaddingY};
}

Chip::Chip(const QString &label, bool active, std::function<void()> action, QWidget *parent)
    : CapsuleButton(label, lookOf(active), std::move(action), parent), m_active(active)
{}

void Chip::setActive(bool active)
{
    // Setting the same state again skips a needless relayout.
    if (active == m_active) {
        return;
    }
    m_active = active;
    setLook(lookOf(active));
}
