#pragma once

#include "ViewTesting.h"

#include "feed/FeedStore.h"
#include "feed/Prefs.h"
#include "service/Config.h"
#include "shell/ApplicationDelegate.h"
#include "shell/SingleInstance.h"
#include "shell/tray/StatusController.h"

#include "DemoService.h"
#include "PointAtDemo.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QSettings>
#include <QTest>

#include <memory>

//! Starts the application in this process as it runs on a private X display, against the demo
//! service, with the welcome note seen on an earlier run; returns once the tray icon shows and
//! the feed has stories. Fails the test (check QTest::currentTestFailed()) otherwise.
inline void launchWelcomed(DemoService &demo, std::unique_ptr<SingleInstance> &instance,
                           std::unique_ptr<ApplicationDelegate> &delegate)
{
    using namespace Qt::StringLiterals;
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    ViewTesting::useAppFonts();
    QVERIFY(demo.listen());
    pointAtDemo(demo.baseUrl());
    {
        // The welcome note was seen on an earlier run.
        QSettings settings(Config::appId(), u"morvantide"_s);
        Prefs::setWelcomed(settings, true);
    }
    instance = std::make_unique<SingleInstance>(Config::appId(), QDBusConnection::sessionBus());
    QCOMPARE(instance->start({}), SingleInstance::Role::Primary);
    delegate = std::make_unique<ApplicationDelegate>(instance.get());
    delegate->launched({}, true);
    QTRY_VERIFY_WITH_TIMEOUT(delegate->status()->iconVisible(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!delegate->store().items().isEmpty(), 20000);
}
