// The browser's callback URL the whole way the application takes it: the text the browser
// starts a second launch with (its command line), handed over the session bus to the running
// instance (its Open), offered to the sign-in that sent the state "s7Tq".

#include "FuzzInput.h"
#include "auth/OAuthFlow.h"
#include "shell/OpenUrls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QUrl> argument = OpenUrls::fromText(FuzzInput::text(data, size));
    if (!argument) {
        return 0;
    }
    const QString handedOver = OpenUrls::toText(*argument);
    const std::optional<QUrl> delivered = OpenUrls::fromText(handedOver);
    FuzzInput::check(delivered.has_value() && OpenUrls::toText(*delivered) == handedOver,
                     "the callback arrives as the browser sent it");
    if (!OAuthFlow::isCallback(*delivered)) {
        return 0;
    }
    const QString state = QStringLiteral("s7Tq");
    const std::optional<QString> code = OAuthFlow::codeFromCallback(*delivered, state);
    FuzzInput::check(code == OAuthFlow::codeFromCallback(*argument, state),
                     "the sign-in reads the code the browser sent");
    if (code) {
        FuzzInput::check(!code->isEmpty(), "a code is not empty");
    }
    return 0;
}
