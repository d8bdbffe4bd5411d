/*
 * Reads the command line in one pass into a plain value and supplies the texts for help, version
 * and mistakes. parse() takes each argument as one of the application's own options, a toolkit
 * option to pass over, or a possible URL. It prints nothing and does not exit; the request field
 * tells the caller what to do. choosesX11() works from parse()'s platformGiven and two environment
 * values handed in, so it needs no application object either.
 */
#include "LaunchArguments.h"

#include "OpenUrls.h"
#include "service/Config.h"

#include <algorithm>
#include <array>

namespace {

// The options QGuiApplication and QApplication take for themselves (with one dash or two) and
// remove from the arguments once the application object exists. Those of the first list take
// the next argument as their value.
constexpr std::array ToolkitOptionsWithValue{"platform",
                                             "platformpluginpath",
                                             "platformtheme",
                                             "plugin",
                                             "qwindowgeometry",
                                             "geometry",
                                             "qwindowtitle",
                                             "title",
                                             "qwindowicon",
                                             "icon",
                                             "session",
                                             "display",
                                             "name",
                                             "style",
                                             "stylesheet",
                                             "visual"};
// These stand alone, so the argument after one of them is still read in its own right.
constexpr std::array ToolkitFlags{"reverse", "testability", "widgetcount",
                                  "nograb",  "dograb",      "sync"};
// Given with their value in one argument: "-style=fusion".
constexpr std::array ToolkitOptionsJoined{"qmljsdebugger=", "style=", "stylesheet="};

// Whole names only: "style" matches, while "style=fusion" does not and is left to
// startsWithOneOf(). The size is a template parameter so that tables of different lengths can
// share the function.
template <std::size_t N> bool isOneOf(const std::array<const char *, N> &names, QStringView name)
{
    return std::any_of(names.begin(), names.end(),
                       [name](const char *known) { return name == QLatin1String(known); });
}

template <std::size_t N>
bool startsWithOneOf(const std::array<const char *, N> &prefixes, QStringView name)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [name](const char *known) { return name.startsWith(QLatin1String(known)); });
}

} // namespace

LaunchArguments LaunchArguments::parse(const QStringList &arguments)
{
    LaunchArguments result;
    bool optionsEnded = false;
    // Index 0 is the program itself. With no further arguments the result keeps its defaults,
    // which is a plain run.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // A lone "-" is not an option; it goes on to the URL reading, which finds no scheme in it
        // and drops it.
        if (!optionsEnded && argument.startsWith(u'-') && argument.size() > 1) {
            if (argument == QLatin1String("--")) {
                // From here on even "--toggle" is read as a possible URL, and dropped because it
                // is none.
                optionsEnded = true;
            } else if (argument == QLatin1String("--at-login")) {
                result.atLogin = true;
            } else if (argument == QLatin1String("--toggle")) {
                result.toggle = true;
            } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
                // The first of help and version wins; a mistake anywhere wins over both.
                if (result.request == Request::Run) {
                    result.request = Request::Help;
                }
            } else if (argument == QLatin1String("--version")) {
                if (result.request == Request::Run) {
                    result.request = Request::Version;
                }
            } else {
                // One or two dashes are cut off, so "-platform" and "--platform" both look up
                // "platform".
                const QStringView name =
                    QStringView(argument).mid(argument.startsWith(u"--") ? 2 : 1);
                if (isOneOf(ToolkitOptionsWithValue, name)) {
                    // Or-ed in, so that a later option such as "-style" does not clear what
                    // "-platform" set.
                    result.platformGiven |= name == QLatin1String("platform");
                    // Skips the value, which would otherwise be read as an argument of its own:
                    // after "-title", a text that looks like a URL must not be opened. When the
                    // option comes last, the index just passes the end and the loop stops.
                    ++i;
                } else if (!isOneOf(ToolkitFlags, name) &&
                           !startsWithOneOf(ToolkitOptionsJoined, name)) {
                    // Reading stops here and replaces an earlier Help or Version. Fields filled by
                    // earlier arguments keep their values, so the caller has to look at request
                    // first.
                    result.request = Request::Mistake;
                    result.mistake = QStringLiteral("unknown option '%1'").arg(argument);
                    return result;
                }
            }
            continue;
        }
        // Text that is no absolute URL, such as "feed.txt", is dropped silently and is not
        // reported as a mistake.
        if (const std::optional<QUrl> url = OpenUrls::fromText(argument)) {
            result.urls.append(*url);
        }
    }
    return result;
}

bool LaunchArguments::choosesX11(bool platformGiven, const QString &qpaPlatform,
                                 const QString &display)
{
    // With DISPLAY at ":0" and nothing else chosen this is true; QT_QPA_PLATFORM set to "wayland"
    // makes it false.
    return !platformGiven && qpaPlatform.isEmpty() && !display.isEmpty();
}

QString LaunchArguments::helpText()
{
    // Kept by hand: an option added to parse() has to be added here as well.
    return QStringLiteral(
        "Usage: morvantide [OPTION]... [morvantide:URL]\n"
        "Live stock news from Morvantide in your system tray.\n"
        "\n"
        "Options:\n"
        "  --at-login      started by the session at login: show the tray icon and open\n"
        "                  nothing by itself (the login item starts it this way)\n"
        "  --toggle        open the feed of the running Morvantide, or close it when it\n"
        "                  shows; bind this to a key in your desktop's keyboard settings\n"
        "  -h, --help      show this help and exit\n"
        "      --version   show the version and exit\n"
        "\n"
        "A morvantide: URL (the browser sign-in's return address) is handed to the running\n"
        "Morvantide, which is started first when none runs. Starting Morvantide again while it\n"
        "runs shows its feed.\n"
        "\n"
        "The toolkit's own options, such as -platform xcb, are accepted as well.\n");
}

QString LaunchArguments::versionText()
{
    return QStringLiteral("morvantide ") + Config::version() + u'\n';
}

QString LaunchArguments::mistakeText(const QString &mistake)
{
    // For '--x' the first line reads "morvantide: unknown option '--x'"; the mistake itself
    // carries no newline.
    return QStringLiteral("morvantide: ") + mistake +
           QStringLiteral("\nTry 'morvantide --help' for more information.\n");
}
