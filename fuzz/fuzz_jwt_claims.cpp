// The claims and the expiry of an identity token.

#include "FuzzInput.h"
#include "auth/JWT.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString token = FuzzInput::text(data, size);
    (void)JWT::claims(token);
    if (const std::optional<QDateTime> exp = JWT::exp(token)) {
        FuzzInput::check(exp->isValid(), "an expiry is a valid instant");
    }
    return 0;
}
