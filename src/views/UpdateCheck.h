#pragma once

//! The user-initiated check for a newer version, as the settings menu's "Check for updates"
//! sees it: the check and everything it shows belong to the implementation.
class UpdateCheck
{
public:
    virtual ~UpdateCheck() = default;
    virtual void checkForUpdates() = 0;
};
