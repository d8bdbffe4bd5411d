/*
 * Renders plain HTML pages for a single story and for a company with its latest stories, which
 * link to each other. A handler takes the id or ticker from the path, finds the item in the
 * service's data and builds the body from small helpers, and page() wraps it into a full document.
 * Text is escaped where it is inserted, so the helpers that return QByteArray yield finished HTML
 * that must not be escaped again.
 */
#include "StoryPagesRoutes.h"

#include "DemoService.h"
#include "Router.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

namespace {

// Route paths have no leading slash, but the links written into the pages need one and add it
// themselves.
const QString insightPrefix = QStringLiteral("insight/");
const QString companyPrefix = QStringLiteral("company/");

// Every text from a story or a company is escaped: headlines may hold "<", "&" and quotes.
QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// Escapes the title itself, so pass it raw; content is inserted as it is and must already be HTML.
DemoResponse page(const QString &title, const QByteArray &content, int status = 200)
{
    return DemoResponse::bytes("text/html; charset=utf-8",
                               "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                                   escaped(title) + "</title></head>\n<body>\n" + content +
                                   "\n</body></html>\n",
                               status);
}

DemoResponse notFound(const QString &what)
{
    return page(QStringLiteral("Not found"), "<p>" + escaped(what) + "</p>", 404);
}

QByteArray companyLink(const QJsonObject &company)
{
    const QString name = company.value(u"name").toString();
    const QString ticker = company.value(u"ticker").toString();
    // With both parts the label reads "Name (TICK)"; with one it is that part alone, and with
    // neither it is empty.
    const QString label = name.isEmpty()     ? ticker
                          : ticker.isEmpty() ? name
                                             : name + QStringLiteral(" (") + ticker + u')';
    // The company page is found by ticker, so without one there is nothing to link to and the
    // label stays plain text.
    if (ticker.isEmpty())
        return escaped(label.isEmpty() ? QStringLiteral("(unnamed company)") : label);
    // Encoded twice for two readers: percent-encoding keeps the ticker a single path segment
    // ("AB/C" becomes "AB%2FC"), and HTML escaping then makes it fit the attribute.
    return "<a href=\"/company/" + escaped(QString::fromLatin1(QUrl::toPercentEncoding(ticker))) +
           "\">" + escaped(label) + "</a>";
}

// The service writes times in two forms, both UTC.
QDateTime storyTime(const QJsonObject &story)
{
    // The order matters: the discovery time is used only when the publishing time is empty or
    // cannot be read.
    for (const QString &key : {QStringLiteral("publishedAt"), QStringLiteral("discoveredAt")}) {
        const QString text = story.value(key).toString();
        if (text.isEmpty())
            continue;
        // "yyyy-MM-dd HH:mm:ss" has no zone: read as local time, it would move with the
        // machine's.
        const QDateTime time =
            text.size() == 19 && text.at(10) == u' '
                ? QDateTime(QDate::fromString(text.left(10), Qt::ISODate),
                            QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss")),
                            QTimeZone::utc())
                : QDateTime::fromString(text, Qt::ISODateWithMs);
        if (time.isValid())
            return time.toUTC();
    }
    // An invalid time, which timeElement() shows as "unknown time".
    return {};
}

// Fixed form, the same in every locale.
QByteArray timeElement(const QDateTime &time)
{
    if (!time.isValid())
        return "<time>unknown time</time>";
    // The " UTC" is fixed text and nothing is converted here, so the caller must pass a UTC time,
    // as storyTime() does.
    return "<time datetime=\"" + time.toString(Qt::ISODate).toLatin1() + "\">" +
           time.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toLatin1() + " UTC</time>";
}

} // namespace

void StoryPagesRoutes::registerRoutes(Router &router)
{
    router.add({"GET", insightPrefix, true, false,
                [this](const DemoRequest &request) { return insight(request); }});
    router.add({"GET", companyPrefix, true, false,
                [this](const DemoRequest &request) { return company(request); }});
}

DemoResponse StoryPagesRoutes::insight(const DemoRequest &request) const
{
    // One to ten digits without a leading zero, so "007" and "-5" are refused, each story has one
    // address, and the number fits a qint64.
    static const QRegularExpression number(QStringLiteral("^[1-9][0-9]{0,9}$"));
    const QString text = request.path.mid(insightPrefix.size());
    bool ok = false;
    // Text that does not match skips the conversion and leaves ok false.
    const qint64 id = number.match(text).hasMatch() ? text.toLongLong(&ok) : 0;
    const QList<StoryStream::Story> &stories = m_service.stories();
    const auto found =
        std::find_if(stories.cbegin(), stories.cend(),
                     [id](const StoryStream::Story &story) { return story.id == id; });
    // Testing ok as well keeps the placeholder id 0 from ever standing for a story.
    if (!ok || found == stories.cend())
        return notFound(QStringLiteral("No story has this id."));

    const QJsonObject &story = found->json;
    const QString title = story.value(u"title").toString();
    QByteArray companies;
    // The separator depends on what has been collected so far, so the first company gets none.
    for (const QJsonValue &company : story.value(u"companies").toArray())
        companies += (companies.isEmpty() ? "" : ", ") + companyLink(company.toObject());
    QByteArray content = "<article>\n<h1>" + escaped(title) + "</h1>\n<p class=\"time\">" +
                         timeElement(storyTime(story)) + "</p>\n";
    // A story without companies gets no paragraph at all, while a missing summary below is stated
    // in words.
    if (!companies.isEmpty())
        content += "<p class=\"companies\">" + companies + "</p>\n";
    const QString summary = story.value(u"summary").toString();
    content += summary.isEmpty() ? QByteArray("<p class=\"summary\">No summary.</p>\n")
                                 : "<p class=\"summary\">" + escaped(summary) + "</p>\n";
    content += "</article>";
    return page(title, content);
}

DemoResponse StoryPagesRoutes::company(const DemoRequest &request) const
{
    const QString ticker = request.path.mid(companyPrefix.size());
    // A bare "company/" also fits the prefix route; it gets the 404 without a lookup.
    const std::optional<DemoCompany> company =
        ticker.isEmpty() ? std::nullopt : m_service.companies().byTicker(ticker);
    if (!company)
        return notFound(QStringLiteral("No company has this ticker."));

    const QString name = company->displayName();
    QByteArray content = "<h1>" + escaped(name) + "</h1>\n<p class=\"ticker\">" +
                         escaped(company->ticker.toString()) + "</p>\n";
    // The website may be something other than a string, and the line is then left out. It is shown
    // as text, not as a link.
    if (company->website.isString())
        content += "<p class=\"website\">" + escaped(company->website.toString()) + "</p>\n";
    QByteArray items;
    int listed = 0;
    const QList<StoryStream::Story> &stories = m_service.stories();
    // Reads from the end of the stream and stops after CompanyPageStories hits; listed counts only
    // this company's stories, so a rarely mentioned company may need the whole list.
    for (auto it = stories.crbegin(); it != stories.crend() && listed < CompanyPageStories; ++it) {
        if (!it->companyIds.contains(company->id))
            continue;
        ++listed;
        // The id is a number and needs no escaping, unlike the title.
        items += "<li><a href=\"/insight/" + QByteArray::number(it->id) + "\">" +
                 escaped(it->json.value(u"title").toString()) + "</a> " +
                 timeElement(storyTime(it->json)) + "</li>\n";
    }
    content += items.isEmpty() ? QByteArray("<p>No stories yet.</p>")
                               : "<h2>Latest stories</h2>\n<ul>\n" + items + "</ul>";
    return page(name, content);
}
