#pragma once

#include <QString>
#include <QUrl>

//! What one update check found.
struct UpdateCheckResult
{
    enum class Outcome {
        //! The running version is the newest one, or a development build (below).
        UpToDate,
        //! The feed names a newer version: latestVersion, url, notes.
        NewerVersion,
        //! No usable answer: failure says why.
        CouldNotCheck,
    };
    enum class Failure {
        None,
        //! No connection, a broken one, or an abandoned transfer.
        Unreachable,
        //! The server did not answer within the time-out.
        TimedOut,
        //! An answer other than 2xx: httpStatus.
        HttpStatus,
        //! A 2xx answer whose body is no usable feed.
        InvalidFeed,
        //! A redirect to a plain-http address that is not on this machine.
        InsecureRedirect,
    };

    Outcome outcome = Outcome::CouldNotCheck;
    Failure failure = Failure::None;
    //! The version this program reports.
    QString currentVersion;
    //! A build whose version is not a dotted number ("dev", built from source): it is not
    //! compared with releases and counts as up to date; latestVersion still names the release.
    bool developmentBuild = false;
    //! From the feed, when one was read.
    QString latestVersion;
    QUrl url;
    QString notes;
    int httpStatus = 0;
};
