// Signs the demo account in with its password at the identity provider the environment names
// (MORVANTIDE_COGNITO_ENDPOINT) and keeps the tokens in the keyring where the client looks for
// them, so that the client measured by bench/run.sh starts signed in.
//
//   morvantide-bench-seed-session EMAIL PASSWORD

#include "auth/Cognito.h"
#include "auth/KeychainSecretStore.h"
#include "auth/TokenStore.h"
#include "service/Clock.h"
#include "service/Config.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s EMAIL PASSWORD\n", argv[0]);
        return 2;
    }
    QNetworkAccessManager network;
    SystemClock clock;
    Cognito cognito(&network, &clock);
    KeychainSecretStore secrets(Config::keychainService(), Config::sessionKey());
    try {
        const Tokens tokens = QCoro::waitFor(
            cognito.signIn(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])));
        QCoro::waitFor(TokenStore::save(&secrets, tokens));
        const std::optional<Tokens> stored = QCoro::waitFor(TokenStore::load(&secrets));
        if (!stored) {
            std::fprintf(stderr, "seed-session: the keyring did not keep the tokens\n");
            return 1;
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "seed-session: %s\n", error.what());
        return 1;
    }
    return 0;
}
