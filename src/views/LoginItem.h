#pragma once

//! Opening the application when the user logs in, as the switches of the welcome note and the
//! settings menu see it. The registration lives with the system; nothing is cached here.
class LoginItem
{
public:
    virtual ~LoginItem() = default;

    //! Whether the registration is in force, read from the system now.
    virtual bool enabled() const = 0;

    //! Registers (on) or unregisters the application. A failure is swallowed; the answer is the
    //! state read back afterwards, so a switch that the system refused flips back.
    virtual bool set(bool on) = 0;
};
