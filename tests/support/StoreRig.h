#pragma once

#include "ManualClock.h"
#include "MemorySecretStore.h"
#include "TestDemoService.h"

#include "auth/Cognito.h"
#include "auth/KeychainSecretStore.h"
#include "auth/Session.h"
#include "auth/TokenStore.h"
#include "feed/DBusNotifier.h"
#include "feed/FeedStore.h"
#include "service/API.h"
#include "service/Config.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <memory>

//! What the application finds at launch: the preferences of earlier runs and the tokens its
//! keyring holds, and how long that keyring takes to answer.
struct StoreLaunch
{
    //! Preferences ("tab", "lastSeenId", "notify") written before the store is created.
    QVariantMap preferences;
    //! The account whose tokens an earlier run stored; none: the user starts signed out.
    std::optional<DemoAccount> storedAccount;
    //! How long the in-memory secret store takes to answer each read and write.
    std::chrono::milliseconds secretsDelay{0};
    //! The in-memory secret store refuses every write.
    bool secretsRefuseWrites = false;
    //! When set, the tokens live in the desktop keyring (the Secret Service on the test's bus)
    //! under this key instead of in memory.
    std::optional<QString> keyringKey;
    //! How long each keyring job may take before it counts as failed.
    std::chrono::milliseconds keyringTimeLimit = KeychainSecretStore::DefaultJobTimeLimit;
};

//! A feed store wired to the in-process demo service the way the application wires it: the
//! session starts reading its stored tokens as it is created, and the store is created right
//! after it over the same session. What differs: the clock is a manual one, the preferences live
//! in a throwaway file, the tokens live in memory unless the launch names a keyring key (either
//! way the read ends from the event loop, never within the call, as the keyring's does), alerts
//! go to the given bus (a connection that is not connected drops them), and the store is not
//! started: a test calls start() as the application does at launch, or runs refresh() and
//! loadAccount() itself.
struct StoreRig
{
    explicit StoreRig(const QDBusConnection &bus, StoreLaunch launch = {})
        : secrets(makeSecrets(launch)),
          notifier(bus, QStringLiteral("Morvantide"), Config::appId()),
          store(&session, &api, &clock, &notifier, &withPreferences(launch.preferences))
    {}

    //! Whether the session finished reading its stored tokens within ten seconds.
    bool loaded()
    {
        // A running event loop, not QTest::qWaitFor: the keyring's answers come through GLib,
        // and the latter's short non-blocking passes were seen never to deliver them.
        if (!session.isLoaded()) {
            QEventLoop loop;
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            QObject::connect(&session, &Session::loaded, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return session.isLoaded();
    }

    //! Tokens for a demo account with an identity token the demo identity provider issued.
    Tokens tokensFor(const DemoAccount &account)
    {
        return Tokens{demo.signInToken(account), QStringLiteral("refresh"), clock.now().addDays(1),
                      std::nullopt, account.email};
    }
    Tokens tokensFor(const QString &email)
    {
        return Tokens{demo.signInToken(email), QStringLiteral("refresh"), clock.now().addDays(1),
                      std::nullopt, email};
    }

    //! Signs in as a demo account, as the sign-in view does (without telling the store).
    void signIn(const QString &email) { session.set(tokensFor(email)); }
    void signIn(const DemoAccount &account) { session.set(tokensFor(account)); }

    void refresh() { QCoro::waitFor(store.refresh()); }

    //! Requests the service received whose path starts with prefix, oldest first.
    QList<DemoRequest> requests(const QString &prefix) const
    {
        QList<DemoRequest> found;
        for (const DemoRequest &request : demo.service().requests()) {
            if (request.path.startsWith(prefix)) {
                found.append(request);
            }
        }
        return found;
    }

    ManualClock clock{TestDemoService::startTime()};
    mutable TestDemoService demo{&clock};
    QNetworkAccessManager network;
    std::unique_ptr<SecretStore> secrets;
    Cognito cognito{&network, &clock, demo.service().identityProviderUrl(),
                    DemoService::clientId()};
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat};
    Session session{secrets.get(), &cognito, &clock, &settings};
    API api{&network, &session, demo.baseUrl()};
    DBusNotifier notifier;
    FeedStore store;

private:
    std::unique_ptr<SecretStore> makeSecrets(const StoreLaunch &launch)
    {
        std::optional<QByteArray> record;
        if (launch.storedAccount) {
            record = TokenStore::encode(tokensFor(*launch.storedAccount));
        }
        if (!launch.keyringKey) {
            return std::make_unique<MemorySecretStore>(record, launch.secretsDelay,
                                                       launch.secretsRefuseWrites);
        }
        auto keyring =
            std::make_unique<KeychainSecretStore>(Config::keychainService(), *launch.keyringKey);
        keyring->setJobTimeLimit(launch.keyringTimeLimit);
        QCoro::waitFor(keyring->write(record));
        return keyring;
    }

    QSettings &withPreferences(const QVariantMap &preferences)
    {
        for (auto it = preferences.cbegin(); it != preferences.cend(); ++it) {
            settings.setValue(it.key(), it.value());
        }
        return settings;
    }
};
