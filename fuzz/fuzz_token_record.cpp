// The stored token record as the keyring hands it back.

#include "TokenChecks.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<Tokens> tokens = TokenStore::decode(FuzzInput::bytes(data, size));
    if (tokens) {
        checkStoredTokensReadBack(*tokens);
        // Within any plausible calendar the expiry survives to the millisecond.
        const qint64 ms = TokenStore::referenceDate().msecsTo(tokens->expiresAt);
        if (std::llabs(ms) < 1'000'000'000'000'000LL) {
            const std::optional<Tokens> back = TokenStore::decode(TokenStore::encode(*tokens));
            FuzzInput::check(back->expiresAt == tokens->expiresAt, "the expiry reads back");
        }
    }
    return 0;
}
