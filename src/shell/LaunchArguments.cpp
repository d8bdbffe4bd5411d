#include "LaunchArguments.h"

LaunchArguments LaunchArguments::parse(const QStringList &arguments)
{
    LaunchArguments result;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--at-login")) {
            result.atLogin = true;
            continue;
        }
        if (argument.startsWith(u'-')) {
            continue;
        }
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && !url.isRelative()) {
            result.urls.append(url);
        }
    }
    return result;
}
