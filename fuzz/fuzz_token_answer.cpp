// The token endpoint's answer to the browser sign-in's code exchange (status 200).

#include "TokenChecks.h"
#include "auth/AuthError.h"
#include "auth/OAuthFlow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        checkStoredTokensReadBack(
            OAuthFlow::tokensFromAnswer(200, FuzzInput::bytes(data, size), FuzzInput::now()));
    } catch (const AuthError &) {
    }
    return 0;
}
