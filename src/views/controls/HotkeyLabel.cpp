/*
 * Holds the process's one description of the hotkey and its availability, and emits labelChanged
 * when either changes what the views should say.
 */
#include "HotkeyLabel.h"

QString hotkeyLabel()
{
    return HotkeyLabel::instance()->text();
}

HotkeyLabel *HotkeyLabel::instance()
{
    static HotkeyLabel label;
    return &label;
}

QString HotkeyLabel::preferred()
{
    return QStringLiteral("Ctrl+Alt+Space");
}

QString HotkeyLabel::text() const
{
    return m_description.isEmpty() ? preferred() : m_description;
}

void HotkeyLabel::setDescription(const QString &description)
{
    const QString before = text();
    m_description = description.trimmed();
    // Compares the labels shown, not the descriptions: receiving "Ctrl+Alt+Space" while none was
    // set emits nothing.
    if (text() != before) {
        Q_EMIT labelChanged(text());
    }
}

void HotkeyLabel::setAvailable(bool available)
{
    if (available != m_available) {
        m_available = available;
        // The text is unchanged here; listeners have to ask isAvailable() for what is new.
        Q_EMIT labelChanged(text());
    }
}

QString HotkeyLabel::toggleCommand()
{
    return QStringLiteral("morvantide --toggle");
}
