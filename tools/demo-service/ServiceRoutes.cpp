/*
 * Answers the service's read-only API from the data DemoService holds. registerRoutes() binds each
 * path to a const member function, which reads the query, looks up the account where one is needed
 * and builds a JSON or PNG answer. Follows and profile require a valid token, the feed accepts a
 * request without one, and quotes and logos ignore tokens. Bad numbers in a query fall back to
 * defaults or are skipped rather than refused.
 */
#include "ServiceRoutes.h"

#include "DemoService.h"
#include "Router.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QSet>

namespace {

using Kind = StoryStream::Kind;

// Used both to register the feed route and to cut the slug out of the path, so the two cannot
// drift apart.
const QString feedPrefix = QStringLiteral("api/feed/");

// Has to know every slug in feedSlugs(): one added only there would pass the check in feed() and
// then give an empty list. Note that "sec" covers two kinds of story.
bool kindFitsSlug(Kind kind, const QString &slug)
{
    if (slug == u"all-insights")
        return true;
    if (slug == u"prs")
        return kind == Kind::PressRelease;
    if (slug == u"insider-trading-purchases")
        return kind == Kind::Insider;
    if (slug == u"sec")
        return kind == Kind::Sec || kind == Kind::Ownership13DG;
    if (slug == u"fda")
        return kind == Kind::Fda;
    if (slug == u"analyst-ratings")
        return kind == Kind::Analyst;
    return false;
}

DemoResponse unauthorized()
{
    return DemoResponse::error(401, "unauthorized");
}

// Encodes in memory: the buffer writes into bytes, which is declared first so that it outlives the
// buffer.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

const QStringList &ServiceRoutes::feedSlugs()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const QStringList slugs{QStringLiteral("all-insights"),
                                   QStringLiteral("prs"),
                                   QStringLiteral("insider-trading-purchases"),
                                   QStringLiteral("sec"),
                                   QStringLiteral("fda"),
                                   QStringLiteral("analyst-ratings")};
    return slugs;
}

void ServiceRoutes::registerRoutes(Router &router)
{
    // Turns a member function into a route handler. The handler holds this, so the route group
    // must outlive the router's use of its routes.
    const auto bind = [this](DemoResponse (ServiceRoutes::*member)(const DemoRequest &) const) {
        return [this, member](const DemoRequest &request) { return (this->*member)(request); };
    };
    // The only prefix route here, because the slug is part of the path; the others must match
    // exactly.
    router.add({"GET", feedPrefix, true, false, bind(&ServiceRoutes::feed)});
    router.add({"GET", QStringLiteral("api/quotes"), false, false, bind(&ServiceRoutes::quotes)});
    router.add({"GET", QStringLiteral("api/settings/follows"), false, false,
                bind(&ServiceRoutes::follows)});
    router.add({"GET", QStringLiteral("api/auth/me"), false, false, bind(&ServiceRoutes::me)});
    router.add({"GET", QStringLiteral("api/company-logo"), false, false,
                bind(&ServiceRoutes::companyLogo)});
}

DemoResponse ServiceRoutes::feed(const DemoRequest &request) const
{
    // Takes everything after the prefix, so "api/feed/sec/x" gives the slug "sec/x" and a 404.
    const QString slug = request.path.mid(feedPrefix.size());
    if (!feedSlugs().contains(slug))
        return DemoResponse::error(404, "not found");

    // The feed works without a token, but a token it does not accept must be renewed.
    const std::optional<QString> token = request.bearerToken();
    const std::optional<DemoAccount> account =
        token ? m_service.accountForToken(*token) : std::nullopt;
    if (token && !account)
        return unauthorized();

    bool limitOk = false;
    int limit = request.queryValue(QStringLiteral("limit")).toInt(&limitOk);
    // A limit of 500 becomes 100 and 0 becomes 1; a missing or unreadable one becomes 40.
    limit = limitOk ? std::clamp(limit, 1, 100) : 40;

    // No value means no filter, while an empty set means that nothing fits. "companyIds=7,x,9"
    // keeps 7 and 9; an item without one readable id therefore gives an empty feed, not the full
    // one.
    std::optional<QSet<int>> companyIds;
    if (request.hasQueryItem(QStringLiteral("companyIds"))) {
        companyIds.emplace();
        const QStringList parts =
            request.queryValue(QStringLiteral("companyIds")).split(u',', Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            bool ok = false;
            const int id = part.trimmed().toInt(&ok);
            if (ok)
                companyIds->insert(id);
        }
    }

    QJsonArray stories;
    const QList<StoryStream::Story> &all = m_service.stories();
    // Goes from the end of the stream to its start. Only stories that pass both filters count
    // towards the limit.
    for (auto it = all.crbegin(); it != all.crend() && stories.size() < limit; ++it) {
        if (!kindFitsSlug(it->kind, slug))
            continue;
        // One shared company is enough. A story without companies fails as soon as a filter is
        // given, since none_of is true for an empty list.
        if (companyIds && std::none_of(it->companyIds.cbegin(), it->companyIds.cend(),
                                       [&](int id) { return companyIds->contains(id); }))
            continue;
        stories.append(it->json);
    }

    DemoResponse response = DemoResponse::json(QJsonDocument(stories));
    // The pause is asked for by the account's email, or by a null string for a request without a
    // token. It only adds a header; the stories are sent all the same.
    if (const int remaining = m_service.pauseRemaining(account ? account->email : QString());
        remaining > 0)
        response.setHeader(m_service.pauseHeaderName(), QByteArray::number(remaining));
    return response;
}

DemoResponse ServiceRoutes::quotes(const DemoRequest &request) const
{
    QJsonArray quotes;
    const QStringList tickers =
        request.queryValue(QStringLiteral("tickers")).split(u',', Qt::SkipEmptyParts);
    for (const QString &raw : tickers) {
        const QString ticker = raw.trimmed();
        // SkipEmptyParts keeps a part made of spaces, as in "A, ,B"; it is empty only after
        // trimming.
        if (ticker.isEmpty())
            continue;
        const QuoteBoard::Quote quote = m_service.quote(ticker);
        // The ticker goes back in the spelling of the request, and the order and any duplicates
        // are kept, so a client can match answers to what it asked for.
        quotes.append(QJsonObject{{QStringLiteral("ticker"), ticker},
                                  {QStringLiteral("price"), quote.price},
                                  {QStringLiteral("changePct"), quote.changePct}});
    }
    return DemoResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("quotes"), quotes}}));
}

DemoResponse ServiceRoutes::follows(const DemoRequest &request) const
{
    // Unlike the feed, this has no anonymous form: a missing token is looked up as an empty
    // string, and without an account the answer is 401.
    const auto account = m_service.accountForToken(request.bearerToken().value_or(QString()));
    if (!account)
        return unauthorized();
    QJsonArray follows;
    for (const int id : account->followedCompanyIds) {
        // Accounts follow only companies with a ticker and a name (DemoService::addIdentity).
        const auto company = m_service.companies().byId(id);
        // An id without a followable company is left out, so the list can be shorter than the
        // account's own.
        if (company && company->followable()) {
            follows.append(QJsonObject{{QStringLiteral("id"), company->id},
                                       {QStringLiteral("ticker"), company->ticker},
                                       {QStringLiteral("name"), company->name}});
        }
    }
    return DemoResponse::json(QJsonDocument(follows));
}

DemoResponse ServiceRoutes::me(const DemoRequest &request) const
{
    const auto account = m_service.accountForToken(request.bearerToken().value_or(QString()));
    if (!account)
        return unauthorized();
    // An empty plan is sent as JSON null, not as an empty string.
    return DemoResponse::json(QJsonDocument(QJsonObject{
        {QStringLiteral("email"), account->email},
        {QStringLiteral("plan"), account->plan.isEmpty() ? QJsonValue() : account->plan},
        {QStringLiteral("isPaid"), account->isPaid}}));
}

DemoResponse ServiceRoutes::companyLogo(const DemoRequest &request) const
{
    const QString domain = request.queryValue(QStringLiteral("domain"));
    const QString ticker = request.queryValue(QStringLiteral("ticker"));
    if (domain.isEmpty() && ticker.isEmpty())
        return DemoResponse::error(400, "domain or ticker required");
    const CompanyUniverse &companies = m_service.companies();
    // The domain wins when both are given; if it is unknown, the ticker is not tried and the
    // answer is 404.
    const auto company =
        !domain.isEmpty() ? companies.byDomain(domain) : companies.byTicker(ticker);
    if (!company)
        return DemoResponse::error(404, "not found");

    bool sizeOk = false;
    int size = request.queryValue(QStringLiteral("size")).toInt(&sizeOk);
    // Bounds the image's memory: 1000 becomes 512, 1 becomes 16, and a missing or unreadable size
    // becomes 64.
    size = sizeOk ? std::clamp(size, 16, 512) : 64;

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // The hue comes from the id, so a company keeps its colour between requests: id 10 gives 470 %
    // 360 = 110.
    image.fill(QColor::fromHsv((company->id * 47) % 360, 150, 190));
    QPainter painter(&image);
    QFont font = painter.font();
    // Integer arithmetic, multiplied first: size 64 gives 192 / 5 = 38 pixels.
    font.setPixelSize(size * 3 / 5);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The ticker is a JSON value that may not be a string; the display name then supplies the
    // letter.
    const QString label =
        company->ticker.isString() ? company->ticker.toString() : company->displayName();
    painter.drawText(image.rect(), Qt::AlignCenter, label.left(1).toUpper());
    // Ends painting before the image is read for encoding.
    painter.end();
    return DemoResponse::bytes("image/png", png(image));
}
