// The identity provider's successful InitiateAuth answer, read as the client reads it (a body
// that is not an object is the empty object). The first byte says whether a renewal (previous
// tokens known) or a sign-in reads it.

#include "TokenChecks.h"
#include "auth/AuthError.h"
#include "auth/Cognito.h"

#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::optional<Tokens> previous;
    if (data[0] & 1) {
        previous =
            Tokens{QStringLiteral("old.id.token"), QStringLiteral("old-refresh"), FuzzInput::now(),
                   QStringLiteral("device-1"), QStringLiteral("demo@morvantide.test")};
    }
    const QJsonObject answer =
        QJsonDocument::fromJson(FuzzInput::bytes(data + 1, size - 1)).object();
    try {
        checkStoredTokensReadBack(Cognito::tokens(answer, previous, FuzzInput::now()));
    } catch (const AuthError &) {
    }
    return 0;
}
