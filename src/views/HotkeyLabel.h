#pragma once

#include <QString>

//! The global hotkey (Control, Alt, Space) as the welcome note and the settings menu name it.
inline QString hotkeyLabel()
{
    return QStringLiteral("⌃⌥Space");
}
