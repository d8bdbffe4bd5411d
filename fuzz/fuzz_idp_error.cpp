// The identity provider's error answer ("__type", "message") turned into the user's message.
// The first byte says whether a password sign-in or a renewal was refused.

#include "FuzzInput.h"
#include "auth/Cognito.h"

#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QJsonObject body{
        {QStringLiteral("AuthFlow"), (data[0] & 1) ? QStringLiteral("REFRESH_TOKEN_AUTH")
                                                   : QStringLiteral("USER_PASSWORD_AUTH")}};
    const QJsonObject answer =
        QJsonDocument::fromJson(FuzzInput::bytes(data + 1, size - 1)).object();
    const QString message = Cognito::failureMessage(QStringLiteral("InitiateAuth"), body, answer);
    (void)message;
    return 0;
}
