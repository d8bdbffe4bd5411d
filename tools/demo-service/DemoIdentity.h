#pragma once

#include "DemoAccount.h"

#include <QString>

//! A user of the demo identity provider: credentials, how a password sign-in goes, and the
//! account the service shows for the user's tokens.
struct DemoIdentity
{
    enum class State {
        //! Signs in and receives tokens.
        Confirmed,
        //! Answered "UserNotConfirmedException" after the right password.
        Unconfirmed,
        //! Answered "PasswordResetRequiredException" after the right password.
        PasswordResetRequired,
        //! Answered with a second-factor challenge instead of tokens.
        Challenge,
    };

    QString email;
    QString password;
    State state = State::Confirmed;
    DemoAccount account;
    //! A password sign-in remembers the device and hands out its key.
    bool remembersDevice = false;
    //! A refresh is accepted only with the remembered device's key.
    bool refreshNeedsDeviceKey = false;
};
