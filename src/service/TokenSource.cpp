/*
 * Answers with no token whatever force says, so renewing changes nothing.
 */
#include "TokenSource.h"

QCoro::Task<std::optional<QString>> NoTokenSource::idToken(bool /*force*/)
{
    co_return std::nullopt;
}
