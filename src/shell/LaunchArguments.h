#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

//! What the command line asks of this launch: help, the version, or a run (started at login,
//! with addresses to open); or a mistake to report.
struct LaunchArguments
{
    enum class Request {
        Run,     //!< start (or hand over to the running instance)
        Help,    //!< "-h" or "--help": print the usage and exit
        Version, //!< "--version": print the version and exit
        Mistake, //!< an option nobody knows: print `mistake` and exit with a failure
    };

    Request request = Request::Run;
    //! "--at-login": the session's autostart launched us, so nothing opens by itself.
    bool atLogin = false;
    //! "--toggle": open the running instance's feed, or close it when it shows (a desktop's
    //! own keyboard shortcut runs this); with none running, start and open the feed.
    bool toggle = false;
    //! "-platform" (or "--platform") named the toolkit's platform.
    bool platformGiven = false;
    //! Every other argument that reads as an absolute URL (a scheme and more), in order.
    QList<QUrl> urls;
    //! For Request::Mistake: what was wrong, in one line ("unknown option '--x'").
    QString mistake;

    //! Reads the arguments as main() receives them (program first). The toolkit's own options
    //! ("-platform xcb", "-reverse", ...) are passed over, so the line can be read before the
    //! application object exists.
    static LaunchArguments parse(const QStringList &arguments);

    //! Whether to run on the X11 platform though nobody named one: when neither
    //! QT_QPA_PLATFORM (qpaPlatform) nor "-platform" chose, and an X display is there (display,
    //! DISPLAY's value; under Wayland, XWayland's). Anchoring the popup at the icon, placing and
    //! keeping the floating panel and the key grab need X11.
    static bool choosesX11(bool platformGiven, const QString &qpaPlatform, const QString &display);

    //! The usage text of "--help", ending in a newline.
    static QString helpText();
    //! The line of "--version", ending in a newline: "morvantide 0.1.0".
    static QString versionText();
    //! The text printed on standard error for a mistake, ending in a newline.
    static QString mistakeText(const QString &mistake);

    //! The exit status of a command line that could not be read.
    static constexpr int MistakeStatus = 2;
};
