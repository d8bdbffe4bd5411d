#include "DesktopArea.h"

#include "shell/SwayIpc.h"
#include "shell/WindowManager.h"

#include <QDir>
#include <QFile>
#include <QScreen>

namespace {

// weston's desktop shell draws its panel this many logical pixels across.
constexpr int westonPanel = 32;

// The configuration weston reads: the file it names to the clients it starts, else the one in
// the user's configuration folder.
QString westonConfiguration()
{
    QStringList paths;
    if (const QString named = qEnvironmentVariable("WESTON_CONFIG_FILE"); !named.isEmpty()) {
        paths.append(named);
    }
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    paths.append((config.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : config) +
                 QStringLiteral("/weston.ini"));
    for (const QString &path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            // A configuration is a few lines; a larger file is not one.
            return QString::fromUtf8(file.read(64 * 1024));
        }
    }
    return {};
}

} // namespace

namespace DesktopArea {

QRect usable(const QScreen *screen)
{
    const QRect available = screen->availableGeometry();
    if (available != screen->geometry()) {
        // The desktop told: its bars are left out already.
        return available;
    }
    if (WindowManager::centresFloatingWindows()) {
        return SwayIpc::usableArea(screen->geometry()).value_or(available);
    }
    if (WindowManager::placesWindowsItself()) {
        return westonUsable(screen->geometry(), westonConfiguration());
    }
    return available;
}

QRect westonUsable(const QRect &screen, const QString &configuration)
{
    QString position = QStringLiteral("top");
    bool inShell = false;
    const QStringList lines = configuration.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inShell = line == QLatin1String("[shell]");
        } else if (inShell && line.startsWith(QLatin1String("panel-position"))) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals > 0 && line.left(equals).trimmed() == QLatin1String("panel-position")) {
                position = line.mid(equals + 1).trimmed();
            }
        }
    }
    if (position == QLatin1String("bottom")) {
        return screen.adjusted(0, 0, 0, -westonPanel);
    }
    if (position == QLatin1String("left")) {
        return screen.adjusted(westonPanel, 0, 0, 0);
    }
    if (position == QLatin1String("right")) {
        return screen.adjusted(0, 0, -westonPanel, 0);
    }
    if (position == QLatin1String("none")) {
        return screen;
    }
    return screen.adjusted(0, westonPanel, 0, 0);
}

} // namespace DesktopArea
