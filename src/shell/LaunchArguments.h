#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

//! What the command line asks of this launch: started at login, and addresses to open.
struct LaunchArguments
{
    //! "--at-login": the session's autostart launched us, so nothing opens by itself.
    bool atLogin = false;
    //! Every other argument that reads as an absolute URL (a scheme and more), in order.
    QList<QUrl> urls;

    //! Reads the arguments as QCoreApplication::arguments() gives them (program first).
    static LaunchArguments parse(const QStringList &arguments);
};
