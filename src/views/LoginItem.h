#pragma once

//! Whether the application opens when the user logs in. The switches of the welcome note and the
//! settings menu read it once when they are built and set it on each flip; the desktop shell
//! supplies the implementation (an autostart entry of the desktop session).
class LoginItem
{
public:
    virtual ~LoginItem() = default;

    //! Whether the registration is in force, as read back from the system.
    virtual bool isEnabled() const = 0;
    //! Registers (on) or unregisters (off), swallowing failures; returns isEnabled() afterwards,
    //! so a switch the system refused flips back.
    virtual bool set(bool on) = 0;
};
