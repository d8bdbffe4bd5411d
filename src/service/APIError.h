#pragma once

#include "Error.h"

//! A failed service call: the HTTP status (0 when no answer came) and the user-facing message.
class APIError : public Error
{
public:
    APIError(int status, QString message);

    //! The error for a completed HTTP answer with a status outside 200-299.
    static APIError forStatus(int status);
    //! The error for a transfer that did not complete.
    static APIError unreachable();

    int status() const { return m_status; }

private:
    int m_status;
};
