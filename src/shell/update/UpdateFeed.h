#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

//! The update feed's one record: the newest release, where to get it and what it brings.
//! On the wire: {"version": "1.4.2", "url": "https://…", "notes": "…"}.
struct UpdateFeed
{
    QString version;
    QUrl url;
    //! May be empty: the feed may leave it out.
    QString notes;

    //! The record in a feed body; nothing when the body is not a JSON object, the version is not
    //! a dotted number, or the url is not an absolute http(s) address with a host.
    static std::optional<UpdateFeed> parse(const QByteArray &body);

    //! The parts of a dotted version number ("1.10.0" → 1, 10, 0); nothing for anything else
    //! ("dev", "1.2-rc1", "1..2", "").
    static std::optional<QList<quint64>> versionParts(const QString &version);

    //! Compares two dotted version numbers part by part, missing parts counting as 0
    //! ("1.2" == "1.2.0" < "1.10"): negative, 0 or positive. Nothing when either is not one.
    static std::optional<int> compareVersions(const QString &a, const QString &b);
};
