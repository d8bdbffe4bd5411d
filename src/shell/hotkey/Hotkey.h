#pragma once

#include <functional>

//! The one system-wide key combination, Control-Alt-Space, that opens the feed from any
//! application. Registration happens once at launch; a desktop that cannot give the
//! combination (taken by another program, or no way to ask for it) refuses it without a word,
//! and the rest of the application works as before.
class Hotkey
{
public:
    using Action = std::function<void()>;

    Hotkey() = default;
    Hotkey(const Hotkey &) = delete;
    Hotkey &operator=(const Hotkey &) = delete;
    virtual ~Hotkey() = default;

    //! Reserves the combination and runs `action` on every press, from the event loop after the
    //! desktop's callback has returned. Replaces an earlier registration. False, and nothing
    //! reserved, when the desktop refused it.
    virtual bool registerAction(Action action) = 0;
    //! Gives the combination back; presses already reported run nothing any more.
    virtual void unregister() = 0;
    virtual bool isRegistered() const = 0;
};
