#pragma once

#include "CapsuleButton.h"

//! One tab choice: a label on a capsule, brand-green when active; when not, the resting fill
//! (secondary) turns elevated under the pointer, a shade darker.
class Chip : public CapsuleButton
{
    Q_OBJECT

public:
    static constexpr qreal FontSize = 12.5;
    static constexpr qreal PaddingX = 12;
    static constexpr qreal PaddingY = 6;

    //! The face for each state: active wins over hover.
    static Look lookOf(bool active);

    Chip(const QString &label, bool active, std::function<void()> action,
         QWidget *parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);

private:
    bool m_active;
};
