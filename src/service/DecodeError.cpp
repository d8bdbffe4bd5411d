/*
 * Passes the message on to Error, which stores it unchanged.
 */
#include "DecodeError.h"

#include <utility>

DecodeError::DecodeError(QString message) : Error(std::move(message)) {}
