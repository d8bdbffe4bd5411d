#pragma once

#include "Error.h"

//! An answer body that does not decode into the expected records.
class DecodeError : public Error
{
public:
    explicit DecodeError(QString message);
};
