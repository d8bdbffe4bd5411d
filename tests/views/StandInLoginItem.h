#pragma once

#include "views/LoginItem.h"

#include <QList>

//! Launch at login for the view tests. The desktop shell's autostart entry is its own part of
//! the program, tested there against a real configuration directory; the views only need
//! something that holds a registration, reads it back and can refuse it, as a session that
//! wants the user's approval first does.
class StandInLoginItem : public LoginItem
{
public:
    explicit StandInLoginItem(bool registered = false, bool refuses = false)
        : m_registered(registered), m_refuses(refuses)
    {}

    bool isEnabled() const override { return m_registered; }

    bool set(bool on) override
    {
        m_asked.append(on);
        if (!(on && m_refuses)) {
            m_registered = on;
        }
        return isEnabled();
    }

    //! Every state asked for, in order.
    QList<bool> asked() const { return m_asked; }

private:
    bool m_registered;
    bool m_refuses;
    QList<bool> m_asked;
};
