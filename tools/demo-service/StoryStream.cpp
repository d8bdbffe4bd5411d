/*
 * Builds a repeatable feed of invented company news as JSON objects. The constructor fills the
 * backlog, then advanceTo() releases one story for each interval that has passed, while
 * addStories() and addStory() put in more at once after catching up with the schedule. generate()
 * seeds a new random generator from the seed and the number of stories released so far, so the
 * same seed and the same calls give the same feed. m_stories runs from oldest to newest with
 * rising ids; forgetOldest() trims it from the front, and state() and restore() carry the feed
 * over a restart.
 */
#include "StoryStream.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QTimeZone>

#include <limits>

namespace {

using Kind = StoryStream::Kind;

// Category codes 15/16/22/60 mark insider trades and 23/24 13D/G filings; the parser codes tell
// press releases, FDA, SEC and analyst sources apart. Everything else is general news.
const QList<int> insiderCategories{15, 16, 22, 60};
const QList<int> ownershipCategories{23, 24};
const QList<int> pressReleaseParsers{1,  2,  3,  4,  12, 13, 14, 15, 16,
                                     17, 18, 19, 20, 22, 23, 24, 25, 26};
const QList<int> fdaParsers{5, 7};
const QList<int> analystParsers{8, 9, 10, 11};
// 0 stands for "key left out" and -1 for null below.
const QList<int> newsParsers{0, 21, -1, 27, 30};
const QList<int> plainCategories{0, 1, -1, 2, 5, 30, 40};

struct Weighted
{
    Kind kind;
    int weight;
};
const QList<Weighted> kindWeights{{Kind::PressRelease, 5},  {Kind::News, 4}, {Kind::Sec, 2},
                                  {Kind::Ownership13DG, 1}, {Kind::Fda, 2},  {Kind::Analyst, 3},
                                  {Kind::Insider, 3}};

const QStringList pressReleaseSubjects{
    QStringLiteral("Reports Third-Quarter Results"),
    QStringLiteral("Declares Quarterly Dividend"),
    QStringLiteral("Appoints New Chief Financial Officer"),
    QStringLiteral("Launches Next-Generation Platform"),
    QStringLiteral("Announces Share Repurchase Program"),
    QStringLiteral("to Present at Upcoming Investor Conference")};
const QStringList fdaSubjects{QStringLiteral("Receives FDA Clearance for Its Lead Device"),
                              QStringLiteral("Granted FDA Fast Track Designation"),
                              QStringLiteral("Submits New Drug Application to the FDA"),
                              QStringLiteral("Receives Complete Response Letter from the FDA")};
const QStringList secForms{QStringLiteral("Form 8-K"), QStringLiteral("Form 10-Q"),
                           QStringLiteral("Form S-1"), QStringLiteral("Form 4"),
                           QStringLiteral("Form 10-K")};
const QStringList analystFirms{
    QStringLiteral("Harbor Lane Capital"), QStringLiteral("Northgate Research"),
    QStringLiteral("Pinecrest Securities"), QStringLiteral("Bluefield Partners")};
const QStringList analystActions{QStringLiteral("Upgrades"), QStringLiteral("Downgrades"),
                                 QStringLiteral("Initiates Coverage on"),
                                 QStringLiteral("Reiterates Buy on")};
const QStringList insiderRoles{QStringLiteral("Director"), QStringLiteral("CEO"),
                               QStringLiteral("CFO"), QStringLiteral("10% Owner")};
const QStringList newsSubjects{QStringLiteral("Shares Jump After Surprise Guidance Raise"),
                               QStringLiteral("Said to Explore Sale of Unit"),
                               QStringLiteral("Faces Supply Delays, Report Says"),
                               QStringLiteral("Wins Large Government Contract"),
                               QStringLiteral("Stock Slides as Sector Cools")};

// Both forms are in UTC, but the second carries neither zone nor milliseconds, so its reader has
// to know that.
QString timestamp(const QDateTime &time, bool isoForm)
{
    const QDateTime utc = time.toUTC();
    return isoForm ? utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
                   : utc.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Codes encoded with 0 = left out and -1 = null; the story key is set accordingly.
void insertCode(QJsonObject &story, const QString &key, int code)
{
    if (code == 0)
        return;
    story.insert(key, code < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(code));
}

// The list must not be empty. Each call draws from the generator, so the order of picks within a
// story decides its content.
template <typename T> const T &pick(QRandomGenerator &rng, const QList<T> &list)
{
    return list.at(rng.bounded(int(list.size())));
}

} // namespace

// Ids start in a block set by the seed: seed 1234 gives 234 * 1000 + 100001 = 334001.
StoryStream::StoryStream(quint64 seed, const CompanyUniverse &companies, const QDateTime &start,
                         std::chrono::seconds interval, int backlog, QList<int> featured)
    : m_seed(seed), m_companies(companies), m_featured(std::move(featured)), m_scheduleStart(start),
      m_interval(interval), m_nextId(100001 + int(seed % 1000) * 1000)
{
    // Counting down puts the oldest first: with a backlog of 3 and an interval of 60 seconds the
    // times are start minus 180, 120 and 60 seconds.
    for (int i = backlog; i > 0; --i)
        generate(start.addSecs(-qint64(i) * interval.count()), Arrival::Backlog);
}

// Moves the whole feed above id and keeps the gaps: with a first id of 100001 and id 150000 the
// shift is 50000 and the feed starts at 150001. Ids handed out before no longer match their
// stories, so call it before serving any.
void StoryStream::continueAbove(int id)
{
    const int first = m_stories.isEmpty() ? m_nextId : m_stories.first().id;
    if (first > id)
        return;
    const int shift = id + 1 - first;
    for (Story &story : m_stories) {
        story.id += shift;
        story.json.insert(QStringLiteral("id"), story.id);
    }
    m_nextId += shift;
}

QJsonObject StoryStream::state() const
{
    QJsonArray stories;
    for (qsizetype i = std::max<qsizetype>(0, m_stories.size() - SavedStories);
         i < m_stories.size(); ++i) {
        const Story &story = m_stories.at(i);
        QJsonArray companyIds;
        for (const int id : story.companyIds)
            companyIds.append(id);
        // The kind is saved as its number, so reordering Kind would change the meaning of saved
        // states.
        stories.append(QJsonObject{{QStringLiteral("kind"), int(story.kind)},
                                   {QStringLiteral("companyIds"), companyIds},
                                   {QStringLiteral("story"), story.json}});
    }
    QJsonArray kindCounts;
    for (const int count : m_kindCounts)
        kindCounts.append(count);
    return QJsonObject{{QStringLiteral("nextId"), m_nextId},
                       {QStringLiteral("released"), qint64(released())},
                       {QStringLiteral("kindCounts"), kindCounts},
                       {QStringLiteral("stories"), stories}};
}

bool StoryStream::restore(const QJsonObject &state, const QDateTime &now)
{
    // Read into a local list first, so that a refused state leaves the stream as it was.
    QList<Story> stories;
    int highest = 0;
    for (const QJsonValue &value : state.value(u"stories").toArray()) {
        Story story;
        story.json = value[u"story"].toObject();
        story.id = story.json.value(u"id").toInt();
        // The default of -1 makes a missing kind fail the check, where 0 would pass as a real
        // kind. A missing id reads as 0 and fails because highest starts at 0.
        const int kind = value[u"kind"].toInt(-1);
        if (story.id <= highest || kind < 0 || kind >= KindCount)
            return false; // not oldest first with rising ids: not a state this stream wrote
        story.kind = Kind(kind);
        for (const QJsonValue &id : value[u"companyIds"].toArray())
            story.companyIds.append(id.toInt());
        highest = story.id;
        stories.append(story);
    }
    if (stories.isEmpty())
        return false;
    m_stories = stories;
    m_nextId = std::max(highest + 1, state.value(u"nextId").toInt());
    // With 500 released and 200 stories saved, 300 count as dropped, so the next story is seeded
    // with 500 rather than with a number used before.
    m_dropped =
        std::max<qsizetype>(0, qsizetype(state.value(u"released").toInteger()) - m_stories.size());
    const QJsonArray kindCounts = state.value(u"kindCounts").toArray();
    for (std::size_t i = 0; i < m_kindCounts.size(); ++i)
        m_kindCounts[i] = kindCounts.at(qsizetype(i)).toInt();
    // The schedule starts afresh at now, so no stories are made up for the time between the two
    // runs.
    m_scheduleStart = now;
    m_timedReleased = 0;
    forgetOldest();
    return true;
}

int StoryStream::idFloorAt(const QDateTime &now)
{
    static const QDateTime origin(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc());
    // Four ids a second stay ahead of the three a stream can hand out; the cap leaves room above
    // for the stream (reached in 2033).
    const qint64 seconds = std::max<qint64>(0, origin.secsTo(now));
    return int(std::min<qint64>(100001 + 4 * seconds, std::numeric_limits<int>::max() / 2));
}

void StoryStream::advanceTo(const QDateTime &now)
{
    // An interval of zero or less means no timed stories; zero would also be a division by zero
    // below.
    if (m_interval.count() <= 0)
        return;
    // Counted from the start of the schedule, so it does not matter how often this is called: 95
    // seconds at an interval of 30 make 3 stories, dated 30, 60 and 90 seconds after the start.
    const qint64 due = m_scheduleStart.secsTo(now) / m_interval.count();
    while (m_timedReleased < due) {
        ++m_timedReleased;
        generate(m_scheduleStart.addSecs(m_timedReleased * m_interval.count()), Arrival::Live);
    }
}

void StoryStream::addStories(int count, const QDateTime &now)
{
    // Overdue stories go in first; otherwise they would follow the new ones with higher ids but
    // earlier times.
    advanceTo(now);
    for (int i = 0; i < count; ++i)
        generate(now, Arrival::Live);
}

void StoryStream::addStory(const QString &title, const QList<DemoCompany> &companies,
                           const QDateTime &now)
{
    advanceTo(now);
    m_stories.append(story(m_nextId++, title, now, companies));
    forgetOldest();
}

void StoryStream::setKept(int count)
{
    m_kept = count;
    forgetOldest();
}

void StoryStream::forgetOldest()
{
    if (m_kept <= 0 || m_stories.size() <= m_kept)
        return;
    const qsizetype dropped = m_stories.size() - m_kept;
    m_stories.remove(0, dropped);
    // generate() relies on a released count that goes on rising once the list is at its limit.
    // Without this sum each new story would then get the same seed.
    m_dropped += dropped;
}

void StoryStream::setInterval(std::chrono::seconds interval, const QDateTime &now)
{
    // Overdue stories are released at the old interval, then the count restarts. Without the
    // restart, going from 60 to 10 seconds after an hour would make 360 due against 60 released, a
    // burst of 300.
    advanceTo(now);
    m_interval = interval;
    m_scheduleStart = now;
    m_timedReleased = 0;
}

StoryStream::Story StoryStream::story(int id, const QString &title, const QDateTime &discoveredAt,
                                      const QList<DemoCompany> &companies)
{
    // Leaves out summary, publishedAt, parser and category. generate() omits each of these at
    // times too, so readers have to cope with their absence anyway.
    Story story;
    story.id = id;
    story.kind = Kind::News;
    QJsonArray companyArray;
    for (const DemoCompany &company : companies) {
        companyArray.append(company.toJson());
        story.companyIds.append(company.id);
    }
    story.json = QJsonObject{{QStringLiteral("id"), id},
                             {QStringLiteral("title"), title},
                             {QStringLiteral("discoveredAt"), timestamp(discoveredAt, true)},
                             {QStringLiteral("companies"), companyArray}};
    return story;
}

void StoryStream::generate(const QDateTime &discoveredAt, Arrival arrival)
{
    // Each story has its own generator, so its draws do not depend on how many numbers earlier
    // stories used. Adding or moving a draw below changes what follows it in the same story.
    const quint32 seedWords[] = {quint32(m_seed), quint32(m_seed >> 32), quint32(released())};
    QRandomGenerator rng(seedWords, std::size(seedWords));

    int total = 0;
    for (const Weighted &entry : kindWeights)
        total += entry.weight;
    // The weights add up to 20. A roll of 10 loses 5 for press releases and 4 for news, and the
    // remaining 1 is below 2, so the kind is Sec.
    int roll = rng.bounded(total);
    Kind kind = Kind::News;
    for (const Weighted &entry : kindWeights) {
        if (roll < entry.weight) {
            kind = entry.kind;
            break;
        }
        roll -= entry.weight;
    }
    // Codes cycle within a kind so that every code shows up in a short stretch of the stream.
    const int turn = m_kindCounts[std::size_t(kind)]++;
    const auto cycle = [turn](const QList<int> &codes) { return codes.at(turn % codes.size()); };

    Story story;
    story.id = m_nextId;
    story.kind = kind;
    m_nextId += 1 + rng.bounded(3);

    const QList<DemoCompany> &all = m_companies.companies();
    // News names 0 to 5 companies; the other kinds name one, or two in one case out of five.
    const int companyCount = kind == Kind::News ? rng.bounded(6) : rng.bounded(5) == 0 ? 2 : 1;
    QList<DemoCompany> involved;
    // Duplicates are drawn again, so the universe must hold at least five different companies for
    // this loop to be sure to end.
    while (involved.size() < companyCount) {
        const DemoCompany &company = pick(rng, all);
        if (std::none_of(involved.cbegin(), involved.cend(),
                         [&company](const DemoCompany &c) { return c.id == company.id; }))
            involved.append(company);
    }
    // The featured companies (those the demo accounts follow) come back at a steady rate, so
    // that a signed-in app keeps seeing stories that alert.
    const int index = int(released());
    if (!m_featured.isEmpty() && index % FeaturedEvery == 0) {
        // The featured ids take turns in list order and start over after the last. An id the
        // universe does not know leaves the story as it was.
        const int featuredId = m_featured.at((index / FeaturedEvery) % m_featured.size());
        const std::optional<DemoCompany> featured = m_companies.byId(featuredId);
        const bool named =
            std::any_of(involved.cbegin(), involved.cend(),
                        [featuredId](const DemoCompany &c) { return c.id == featuredId; });
        // The featured company takes the first place and so becomes the subject of the title.
        // Replacing rather than adding keeps the number of companies, except for a story that had
        // none.
        if (featured && !named) {
            if (involved.isEmpty())
                involved.append(*featured);
            else
                involved.first() = *featured;
        }
    }

    const QString subject =
        involved.isEmpty() ? QStringLiteral("Markets") : involved.first().displayName();
    const QString symbol = involved.isEmpty() || !involved.first().ticker.isString()
                               ? subject
                               : involved.first().ticker.toString();
    QString title;
    int parser = 0;
    int category = pick(rng, plainCategories);
    switch (kind) {
    case Kind::PressRelease:
        parser = cycle(pressReleaseParsers);
        title = subject + u' ' + pick(rng, pressReleaseSubjects);
        break;
    case Kind::Fda:
        parser = cycle(fdaParsers);
        title = subject + u' ' + pick(rng, fdaSubjects);
        break;
    case Kind::Sec:
        parser = 6;
        title = pick(rng, secForms) + QLatin1String(" filed by ") + subject;
        break;
    case Kind::Ownership13DG:
        category = cycle(ownershipCategories);
        // About half of these filings get a null parser, which leaves the category as the sign of
        // their kind.
        parser = rng.bounded(2) ? 6 : -1;
        title = (category == 23 ? QLatin1String("Schedule 13D") : QLatin1String("Schedule 13G")) +
                QLatin1String(" filed for ") + subject;
        break;
    case Kind::Analyst:
        parser = cycle(analystParsers);
        title = pick(rng, analystFirms) + u' ' + pick(rng, analystActions) + u' ' + symbol +
                QStringLiteral(", Price Target $%1").arg(10 + rng.bounded(290));
        break;
    case Kind::Insider:
        category = cycle(insiderCategories);
        parser = rng.bounded(3) ? 0 : -1;
        title = pick(rng, insiderRoles) + QLatin1String(" of ") + subject +
                QStringLiteral(" Buys %1 Shares").arg(1000 * (1 + rng.bounded(250)));
        break;
    case Kind::News:
        parser = cycle(newsParsers);
        title = subject + u' ' + pick(rng, newsSubjects);
        break;
    }

    QJsonObject &json = story.json;
    json.insert(QStringLiteral("id"), story.id);
    json.insert(QStringLiteral("title"), title);
    // 0 gives null, 1 to 3 leave the summary out, and 4 to 19, 80 % of the rolls, fill it in.
    const int summaryRoll = rng.bounded(20);
    if (summaryRoll == 0)
        json.insert(QStringLiteral("summary"), QJsonValue::Null);
    else if (summaryRoll > 3)
        json.insert(QStringLiteral("summary"),
                    title + QLatin1String(". More details are expected in the coming days."));
    const int publishedRoll = rng.bounded(20);
    // Drawn for live stories too, though their publication time equals the discovery time; a
    // backlog story is published up to 899 seconds before its discovery.
    const int lagSeconds = int(rng.bounded(900));
    const QDateTime publishedAt =
        arrival == Arrival::Backlog ? discoveredAt.addSecs(-lagSeconds) : discoveredAt;
    if (publishedRoll == 0)
        json.insert(QStringLiteral("publishedAt"), QJsonValue::Null);
    else if (publishedRoll > 2)
        json.insert(QStringLiteral("publishedAt"), timestamp(publishedAt, rng.bounded(2)));
    json.insert(QStringLiteral("discoveredAt"), timestamp(discoveredAt, rng.bounded(2)));
    insertCode(json, QStringLiteral("parser"), parser);
    insertCode(json, QStringLiteral("category"), category);
    QJsonArray companies;
    for (const DemoCompany &company : involved) {
        companies.append(company.toJson());
        story.companyIds.append(company.id);
    }
    json.insert(QStringLiteral("companies"), companies);
    m_stories.append(story);
    forgetOldest();
}
