#pragma once

// The service's records: immutable values decoded from its JSON answers (see Decoding.h).

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

//! A company attached to a story.
struct FeedCompany
{
    qint64 id = 0;
    std::optional<QString> ticker;
    std::optional<QString> name;
    std::optional<QString> website;

    friend bool operator==(const FeedCompany &, const FeedCompany &) = default;
};

//! One story. A higher id means a newer story.
struct FeedItem
{
    qint64 id = 0;
    QString title;
    std::optional<QString> summary;
    std::optional<QString> publishedAt;
    QString discoveredAt;
    std::optional<qint64> parser;
    std::optional<qint64> category;
    QList<FeedCompany> companies;

    friend bool operator==(const FeedItem &, const FeedItem &) = default;

    //! When the story came out: publishedAt when readable, else discoveredAt, else the distant
    //! past.
    QDateTime date() const;
    //! The present, non-empty tickers of the companies, in order, duplicates kept.
    QStringList tickers() const;
};

//! The last price of one ticker; changePct is the change as a fraction (0.0123 is +1.23 %).
struct Quote
{
    QString ticker;
    double price = 0;
    double changePct = 0;
};

//! A company on the user's list.
struct FollowedCompany
{
    qint64 id = 0;
    QString ticker;
    QString name;

    friend bool operator==(const FollowedCompany &, const FollowedCompany &) = default;
};

//! The signed-in account as the service reports it.
struct Me
{
    QString email;
    std::optional<QString> plan;
    bool isPaid = false;
};

//! One feed answer: the stories in the service's order and the announced pause in seconds.
struct FeedPage
{
    QList<FeedItem> items;
    qint64 pausedSeconds = 0;
};
