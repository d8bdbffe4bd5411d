#pragma once

#include "ManualClock.h"
#include "MemorySecretStore.h"
#include "TestDemoService.h"

#include "auth/Cognito.h"
#include "auth/Session.h"
#include "feed/DBusNotifier.h"
#include "feed/FeedStore.h"
#include "service/API.h"
#include "service/Config.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

//! A feed store wired to the in-process demo service the way the application wires it, on a
//! manual clock, with its tokens kept in memory and its alerts sent to the given bus (a
//! connection that is not connected drops them).
struct StoreRig
{
    explicit StoreRig(const QDBusConnection &bus)
        : notifier(bus, QStringLiteral("Morvantide"), Config::appId())
    {}

    //! Whether the session finished reading its stored tokens within ten seconds.
    bool loaded()
    {
        return QTest::qWaitFor([this] { return session.isLoaded(); }, 10000);
    }

    //! Signs in as a demo account with a token the demo identity provider issued.
    void signIn(const QString &email)
    {
        session.set(Tokens{demo.signInToken(email), QStringLiteral("refresh"),
                           clock.now().addDays(1), std::nullopt, email});
    }

    void refresh() { QCoro::waitFor(store.refresh()); }

    ManualClock clock{TestDemoService::startTime()};
    TestDemoService demo{&clock};
    QNetworkAccessManager network;
    MemorySecretStore secrets;
    Cognito cognito{&network, &clock, demo.service().identityProviderUrl(),
                    DemoService::clientId()};
    Session session{&secrets, &cognito, &clock};
    API api{&network, &session, demo.baseUrl()};
    DBusNotifier notifier;
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat};
    FeedStore store{&session, &api, &clock, &notifier, &settings};
};
