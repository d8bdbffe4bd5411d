#pragma once

#include "service/Error.h"

//! A failed sign-in or renewal; its message is shown to the user unchanged.
class AuthError : public Error
{
public:
    using Error::Error;
};
