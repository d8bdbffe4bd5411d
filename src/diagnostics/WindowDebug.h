#pragma once

#include <QList>
#include <QString>

class Clock;
class QIODevice;
class QRectF;
class QWidget;

//! With "MORVANTIDE_DEBUG_WINDOWS" set, logs every window of the application once, 3 seconds
//! after start-up, one line each:
//! `<class> visible=<true|false> frame=(x, y, w, h) level=<n> title=<title> content=<class>`.
class WindowDebug
{
public:
    //! Does nothing unless the variable is set; else starts the log on the main thread. clock
    //! paces the wait; the lines go to log, or to standard error when it is null.
    static void runIfAsked(Clock *clock, QIODevice *log = nullptr);

    //! The application's windows (top-level widgets that have a window of the platform) in the
    //! order their platform windows were created.
    static QList<QWidget *> windows();
    //! The log line of one window, without the line feed.
    static QString line(const QWidget *window);
    //! The class name without namespace, as the log writes it.
    static QString className(const QWidget *widget);
    //! A rectangle as the logs write it: "(x, y, w, h)", each number with at least one
    //! fractional digit, whatever the locale.
    static QString rectText(const QRectF &rect);
    //! The window's level (see the mapping in the source).
    static int level(const QWidget *window);
};
