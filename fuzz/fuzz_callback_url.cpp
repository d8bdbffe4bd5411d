// The browser's callback URL, as it reaches the application as text (command line or the
// session bus), read for the sign-in that sent the state "s7Tq".

#include "FuzzInput.h"
#include "auth/OAuthFlow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QUrl url(FuzzInput::text(data, size));
    if (const std::optional<QString> code =
            OAuthFlow::codeFromCallback(url, QStringLiteral("s7Tq"))) {
        FuzzInput::check(!code->isEmpty(), "a code is not empty");
    }
    return 0;
}
