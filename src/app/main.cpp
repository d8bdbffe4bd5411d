#include "service/Bundle.h"
#include "service/Config.h"
#include "shell/ApplicationDelegate.h"
#include "shell/LaunchArguments.h"
#include "shell/SingleInstance.h"
#include "views/look/AccessibleRoles.h"
#include "views/look/Fonts.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QImageReader>
#include <cstdio>
#include <vector>

namespace {

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

//! Checks the resource directory: what is missing there does not stop the application (the
//! platform's faces stand in, the brand image is left out), but it means an incomplete
//! installation, so it is said once on standard error. Nothing is loaded yet: the faces are
//! registered when the first view is built, the brand image when it is first drawn.
void checkResources()
{
    const QString executableDir = QCoreApplication::applicationDirPath();
    const auto resources = Bundle::resourceDirectory(executableDir);
    if (!resources) {
        print(stderr, QStringLiteral("morvantide: no resource directory %1/../share/morvantide: "
                                     "text is shown in the platform's faces, without the brand "
                                     "image\n")
                          .arg(executableDir));
        return;
    }
    if (!Fonts::hasFontFiles(*resources)) {
        print(stderr, QStringLiteral("morvantide: no text faces in %1/Fonts: text is shown in "
                                     "the platform's faces\n")
                          .arg(*resources));
    }
    QImageReader logo(QDir(*resources).filePath(QStringLiteral("logo.png")), "png");
    logo.setAutoDetectImageFormat(false); // no other image plugin is loaded to read it
    if (!logo.canRead()) {
        print(stderr, QStringLiteral("morvantide: cannot read the brand image %1/logo.png\n")
                          .arg(*resources));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Read before the application object exists: help, the version and a mistake need neither a
    // display nor the session bus, and start nothing.
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i) {
        rawArguments.append(QString::fromLocal8Bit(argv[i]));
    }
    const LaunchArguments early = LaunchArguments::parse(rawArguments);
    switch (early.request) {
    case LaunchArguments::Request::Help:
        print(stdout, LaunchArguments::helpText());
        return 0;
    case LaunchArguments::Request::Version:
        print(stdout, LaunchArguments::versionText());
        return 0;
    case LaunchArguments::Request::Mistake:
        print(stderr, LaunchArguments::mistakeText(early.mistake));
        return LaunchArguments::MistakeStatus;
    case LaunchArguments::Request::Run:
        break;
    }

    // X11 (through XWayland in a Wayland session) unless the user chose a platform: see
    // choosesX11. Given as an argument, so that programs started from here (the browser) do
    // not inherit the choice.
    std::vector<char *> toolkitArguments(argv, argv + argc);
    char platformOption[] = "-platform";
    char x11[] = "xcb";
    if (LaunchArguments::choosesX11(early.platformGiven, qEnvironmentVariable("QT_QPA_PLATFORM"),
                                    qEnvironmentVariable("DISPLAY"))) {
        toolkitArguments.insert(toolkitArguments.begin() + 1, {platformOption, x11});
    }
    int toolkitCount = static_cast<int>(toolkitArguments.size());
    toolkitArguments.push_back(nullptr);
    // Before the toolkit first reads the application's node for a screen reader.
    AccessibleRoles::installApplication();
    QApplication app(toolkitCount, toolkitArguments.data());
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setDesktopFileName(Config::appId());

    const LaunchArguments arguments = LaunchArguments::parse(QApplication::arguments());
    SingleInstance instance(Config::appId(), QDBusConnection::sessionBus());
    switch (
        instance.start(arguments.urls, arguments.toggle ? QStringLiteral("toggle") : QString())) {
    case SingleInstance::Role::Secondary:
        return 0;
    case SingleInstance::Role::Unanswered:
        std::fprintf(stderr, "%s\n", qUtf8Printable(SingleInstance::unansweredMessage()));
        return 1;
    case SingleInstance::Role::Primary:
    case SingleInstance::Role::Alone:
        break;
    }
    checkResources();
    ApplicationDelegate delegate(&instance);
    delegate.launched(arguments.urls, arguments.atLogin);
    return QApplication::exec();
}
