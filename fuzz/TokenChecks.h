#pragma once

#include "FuzzInput.h"
#include "auth/TokenStore.h"

//! Tokens a sign-in produced are kept in the keyring and must read back as they were: a record
//! that does not decode is a lost sign-in at the next start.
inline void checkStoredTokensReadBack(const Tokens &tokens)
{
    FuzzInput::check(tokens.expiresAt.isValid(), "the expiry is a valid instant");
    const std::optional<Tokens> back = TokenStore::decode(TokenStore::encode(tokens));
    FuzzInput::check(back.has_value(), "stored tokens read back");
    FuzzInput::check(back->idToken == tokens.idToken && back->refreshToken == tokens.refreshToken &&
                         back->deviceKey == tokens.deviceKey && back->email == tokens.email,
                     "stored tokens read back unchanged");
}
