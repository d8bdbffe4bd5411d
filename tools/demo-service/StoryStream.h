#pragma once

#include "CompanyUniverse.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>

#include <array>
#include <chrono>

//! The deterministic stream of generated stories: a backlog at the start, then one story per
//! interval of the service's clock, plus any added on request.
class StoryStream
{
public:
    enum class Kind { PressRelease, News, Sec, Ownership13DG, Fda, Analyst, Insider };
    static constexpr int KindCount = 7;

    struct Story
    {
        int id = 0;
        Kind kind = Kind::News;
        QList<int> companyIds;
        QJsonObject json;
    };

    static constexpr int DefaultBacklog = 200;
    //! Every FeaturedEvery-th story is about one of the featured companies, in turn.
    static constexpr int FeaturedEvery = 3;

    StoryStream(quint64 seed, const CompanyUniverse &companies, const QDateTime &start,
                std::chrono::seconds interval, int backlog = DefaultBacklog,
                QList<int> featured = {});

    //! Releases every timed story due by now.
    void advanceTo(const QDateTime &now);
    //! Releases count stories discovered at now, on top of the timed ones.
    void addStories(int count, const QDateTime &now);
    //! Releases one news story about the given companies, discovered at now.
    void addStory(const QString &title, const QList<DemoCompany> &companies, const QDateTime &now);
    //! Keeps only the newest count stories from now on (0: all), for runs that add stories for
    //! hours on end.
    void setKept(int count);
    //! Later timed stories follow at the new interval, counted from now.
    void setInterval(std::chrono::seconds interval, const QDateTime &now);
    std::chrono::seconds interval() const { return m_interval; }

    //! Oldest first.
    const QList<Story> &stories() const { return m_stories; }
    //! The highest id handed out so far (released or not).
    int lastId() const { return m_nextId - 1; }
    //! Renumbers the stories so far, and the ones to come, to lie above id when they do not yet:
    //! a restarted service must not hand out ids a client has already seen.
    void continueAbove(int id);
    //! What a restarted service needs to continue this stream: the newest stories as they were
    //! served (at most SavedStories of them) and where the stream stands.
    QJsonObject state() const;
    //! Continues the stream a state() describes: its stories come back with their ids and times,
    //! and the timed stories resume from now (none is made up for the time the service was
    //! down). False, and nothing changed, when the state holds no stories.
    bool restore(const QJsonObject &state, const QDateTime &now);
    static constexpr int SavedStories = 400;
    //! An id that rises with the clock faster than any stream hands out ids (at most three per
    //! story, at most one timed story a second), for a service started without saved state.
    static int idFloorAt(const QDateTime &now);

    //! A general news story with the given id and companies, for scripted feeds.
    static Story story(int id, const QString &title, const QDateTime &discoveredAt,
                       const QList<DemoCompany> &companies);

private:
    //! Backlog stories were published a while before the service discovered them; stories that
    //! arrive while the service runs are published as they arrive.
    enum class Arrival { Backlog, Live };
    void generate(const QDateTime &discoveredAt, Arrival arrival);
    void forgetOldest();
    //! Stories released so far, the forgotten ones included.
    qsizetype released() const { return m_dropped + m_stories.size(); }

    quint64 m_seed;
    const CompanyUniverse &m_companies;
    QList<int> m_featured;
    QDateTime m_scheduleStart;
    std::chrono::seconds m_interval;
    qint64 m_timedReleased = 0;
    int m_nextId;
    std::array<int, KindCount> m_kindCounts{};
    QList<Story> m_stories;
    int m_kept = 0;
    qsizetype m_dropped = 0;
};
