#pragma once

#include "FeedTab.h"

#include "service/Clock.h"
#include "service/Records.h"

#include <QCache>
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <optional>

class API;
class Notifier;
class QSettings;
class Session;

//! The one observable state of the feed: the tab on screen, its stories, quotes, followed
//! companies, logos, arrivals, the unseen count, errors and the service's pause. Polls the
//! current tab every 15 seconds and raises desktop alerts for new stories about followed
//! companies. Lives on the main thread.
class FeedStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(FeedTab tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QList<FeedItem> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(QList<FollowedCompany> follows READ follows WRITE setFollows NOTIFY followsChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(std::optional<QDateTime> pausedUntil READ pausedUntil NOTIFY pausedUntilChanged)
    Q_PROPERTY(int unseen READ unseen NOTIFY unseenChanged)
    Q_PROPERTY(bool needsSignIn READ needsSignIn NOTIFY needsSignInChanged)
    Q_PROPERTY(bool noFollows READ noFollows NOTIFY noFollowsChanged)

public:
    //! Seconds between the end of one refresh and the start of the next.
    static constexpr std::chrono::seconds PollInterval{15};
    //! How long a newly arrived story counts as fresh.
    static constexpr std::chrono::seconds FreshFor{90};
    //! Quotes are refreshed when more than this has passed since the last refresh.
    static constexpr std::chrono::seconds QuotesEvery{60};
    static constexpr int PageSize = 40;
    static constexpr int QuoteStories = 40;
    static constexpr int TickersPerStory = 3;
    static constexpr int TickersPerRequest = 40;
    static constexpr int LogoSize = 64;
    //! Logos kept decoded at once; the least recently drawn go first (and are asked for again
    //! when they show again).
    static constexpr int LogosKept = 200;
    //! A logo that could not be had is asked for again after this, doubled at each further
    //! failure up to LogoRetryAtMost.
    static constexpr std::chrono::seconds LogoRetryAfter{60};
    static constexpr std::chrono::seconds LogoRetryAtMost{3600};

    //! The tab and the last seen story come from settings; alerts go through notifier.
    FeedStore(Session *session, API *api, Clock *clock, Notifier *notifier, QSettings *settings,
              QObject *parent = nullptr);

    Session *session() const { return m_session; }
    API *api() const { return m_api; }

    FeedTab tab() const { return m_tab; }
    //! Stores the choice, empties the list and reloads, also when the tab is already shown.
    void setTab(FeedTab tab);
    const QList<FeedItem> &items() const { return m_items; }
    const QHash<QString, Quote> &quotes() const { return m_quotes; }
    const QList<FollowedCompany> &follows() const { return m_follows; }
    void setFollows(QList<FollowedCompany> follows);
    const std::optional<QString> &error() const { return m_error; }
    //! A refresh of the current tab is running while no stories are shown.
    bool loading() const { return m_loading; }
    const std::optional<QDateTime> &pausedUntil() const { return m_pausedUntil; }
    //! Each page of the feed sets or clears the service's pause; the snapshot aid clears it to
    //! draw the feed as it shows live.
    void setPausedUntil(std::optional<QDateTime> pausedUntil);
    const QHash<qint64, QDateTime> &arrivedAt() const { return m_arrivedAt; }
    int unseen() const { return m_unseen; }
    //! The logos decoded and kept now (at most LogosKept).
    int logosKept() const { return m_logos.size(); }
    //! Logos are decoded to fit side × side pixels (the rows' logo at the screen's pixel
    //! ratio); LogoSize unless set.
    void setLogoSide(int side) { m_logoSide = side; }

    //! The tab is "My stocks" and nobody is signed in (known once the stored tokens are read).
    bool needsSignIn() const;
    //! The tab is "My stocks", someone is signed in and follows nobody.
    bool noFollows() const;
    QSet<qint64> followIds() const;
    //! The followed companies of the user signed in now have been asked for.
    bool followsKnown() const;

    //! Starts the poll loop unless it runs already.
    void start();
    //! The poll loop's next pass starts now rather than when its wait ends (after a wake from
    //! sleep, a clock change, the network coming back): at once while the loop waits; while a
    //! pass runs, right after it if that pass failed. Calls that come together make one pass,
    //! and the loop stays one loop. Does nothing before start().
    void pollNow();
    //! Reloads the current tab once.
    QCoro::Task<> refresh();
    //! After a sign-in or sign-out: reloads the account, then the feed.
    void signedInChanged();
    //! Loads the account record into the session and the followed companies.
    QCoro::Task<> loadAccount();
    //! Everything on screen counts as seen.
    void markSeen();
    //! Whether the story arrived less than 90 seconds before now.
    bool isFresh(const FeedItem &item, const QDateTime &now) const;
    //! The company's logo when it has been loaded; asks for it otherwise, once at a time, and
    //! after a failure only once its retry time has come.
    std::optional<QImage> logo(const FeedCompany &company);

    //! The quote symbols of a list: the first three tickers of each of the first 40 stories,
    //! without duplicates, in ascending order.
    static QStringList quoteSymbols(const QList<FeedItem> &items);

Q_SIGNALS:
    void tabChanged();
    void itemsChanged();
    void quotesChanged();
    void followsChanged();
    void errorChanged();
    void loadingChanged();
    void pausedUntilChanged();
    void arrivedAtChanged();
    void unseenChanged();
    void logosChanged();
    void needsSignInChanged();
    void noFollowsChanged();
    //! The user clicked the desktop alert of this story.
    void storyClicked(qint64 id);

private:
    // The benchmarks time merge() alone, without the network.
    friend struct FeedStoreBench;

    static QCoro::Task<> pollLoop(QPointer<FeedStore> store);
    QCoro::Task<> reloadAfterSignIn();
    QCoro::Task<> loadQuotes();
    QCoro::Task<> loadLogo(FeedCompany company);
    void merge(const QList<FeedItem> &page);
    //! Drops the arrivals of stories no longer listed and no longer fresh.
    void forgetArrivals(const QDateTime &now);
    //! Drops the failed logos of companies no longer listed.
    void forgetLogoFailures();
    void notify(const QList<FeedItem> &stories);

    void setItems(QList<FeedItem> items);
    void setError(std::optional<QString> error);
    void setLoading(bool loading);
    // A refresh of the current tab begins or ends; loading follows from the running ones.
    quint64 beginRefresh();
    void endRefresh(quint64 tabGeneration);
    void updateLoading();
    void setUnseen(int unseen);
    void publishDerived();

    Session *m_session;
    API *m_api;
    Clock *m_clock;
    Notifier *m_notifier;
    QSettings *m_settings;

    FeedTab m_tab;
    QList<FeedItem> m_items;
    QHash<QString, Quote> m_quotes;
    QList<FollowedCompany> m_follows;
    std::optional<QString> m_error;
    bool m_loading = false;
    std::optional<QDateTime> m_pausedUntil;
    QHash<qint64, QDateTime> m_arrivedAt;
    int m_unseen = 0;
    QCache<qint64, QImage> m_logos{LogosKept};
    int m_logoSide = LogoSize;
    struct LogoFailure
    {
        int times = 0;
        QDateTime retryAt;
    };
    // Companies whose logo could not be had, while they are listed.
    QHash<qint64, LogoFailure> m_logoFailures;
    qint64 m_lastSeenId = 0;
    qint64 m_lastNotifiedId = 0;
    // Where the poll loop is: not started, in a pass, waiting for the next, or woken from
    // that wait and about to begin it.
    enum class PollPhase { idle, passing, waiting, woken };
    PollPhase m_pollPhase = PollPhase::idle;
    // Asked to poll now while a pass ran.
    bool m_pollAgain = false;
    // Ends the loop's wait early.
    Alarm m_pollAlarm;
    QDateTime m_quotesAt;
    // Companies whose logo is being asked for now.
    QSet<qint64> m_logoLoading;
    // Counts tab assignments: a page asked for before the latest one belongs to a tab that is
    // no longer shown and is dropped.
    quint64 m_tabGeneration = 0;
    // Refreshes of the current tab that are running. Loading is "one of them runs while no
    // stories are shown", so overlapping refreshes and dropped pages end it correctly.
    int m_refreshes = 0;
    // The user (the session's user generation) whose followed companies have been asked for.
    std::optional<quint64> m_followsOf;
    bool m_needsSignIn = false;
    bool m_noFollows = false;
};
