#pragma once

#include <QString>
#include <optional>

//! One desktop alert as the feed store asks for it; the notifier decides how to show it.
struct Alert
{
    //! "story-<id>" or "more-<id>"; posting the same identifier again replaces the earlier alert.
    QString identifier;
    //! Plain text, never markup.
    QString title;
    //! Plain text, never markup.
    QString body;
    //! The story the alert is about; present exactly for alerts that open a story when clicked.
    std::optional<qint64> storyId;
    //! Whether the desktop's default alert sound plays.
    bool sound = false;

    friend bool operator==(const Alert &, const Alert &) = default;
};
