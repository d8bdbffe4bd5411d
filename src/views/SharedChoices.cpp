/*
 * Keeps two flags for the whole process, storing each change before signalling it.
 */
#include "SharedChoices.h"

SharedChoices *SharedChoices::instance()
{
    static SharedChoices choices;
    return &choices;
}

void SharedChoices::setIconShown(bool shown)
{
    if (shown != m_iconShown) {
        m_iconShown = shown;
        Q_EMIT iconShownChanged(shown);
    }
}

void SharedChoices::setTranslucency(bool shown)
{
    // Starts true, so a first call with true emits nothing.
    if (shown != m_translucency) {
        m_translucency = shown;
        Q_EMIT translucencyChanged(shown);
    }
}
