#include "service/Config.h"
#include "shell/ApplicationDelegate.h"
#include "shell/LaunchArguments.h"
#include "shell/SingleInstance.h"
#include "views/Fonts.h"

#include <QApplication>
#include <QDBusConnection>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setDesktopFileName(Config::appId());

    const LaunchArguments arguments = LaunchArguments::parse(QApplication::arguments());
    SingleInstance instance(Config::appId(), QDBusConnection::sessionBus());
    switch (instance.start(arguments.urls)) {
    case SingleInstance::Role::Secondary:
        return 0;
    case SingleInstance::Role::Unanswered:
        std::fprintf(stderr, "%s\n", qUtf8Printable(SingleInstance::unansweredMessage()));
        return 1;
    case SingleInstance::Role::Primary:
    case SingleInstance::Role::Alone:
        break;
    }
    // The text faces must be known before the first view is built.
    Fonts::registerFonts();
    ApplicationDelegate delegate(&instance);
    delegate.launched(arguments.urls, arguments.atLogin);
    return QApplication::exec();
}
