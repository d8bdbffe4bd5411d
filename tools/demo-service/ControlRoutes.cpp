/*
 * Translates requests under control/ into calls on DemoService. A handler reads its arguments from
 * the query string, answers 400 if one is missing or out of range, and otherwise changes the
 * service and replies with "ok": true; the request log is returned as a bare array instead.
 * Arguments are checked before the service is touched, so a refused request leaves its state as it
 * was. Faults share the count and path arguments, read by countValue() and pathPrefix().
 */
#include "ControlRoutes.h"

#include "DemoService.h"
#include "Router.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// The flag is inserted last, so it replaces an "ok" key that extra might already hold.
DemoResponse ok(QJsonObject extra = {})
{
    extra.insert(QStringLiteral("ok"), true);
    return DemoResponse::json(QJsonDocument(extra));
}

DemoResponse badRequest(const QByteArray &message)
{
    return DemoResponse::error(400, message);
}

// A missing key reads as an empty string, which toInt() rejects, so missing, non-numeric and
// overflowing values all end as nullopt. Zero is a value like any other; callers check the range
// themselves.
std::optional<int> intValue(const DemoRequest &request, const QString &key)
{
    bool ok = false;
    const int value = request.queryValue(key).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// "count" defaults to one answer; "all" keeps the fault until it is cleared.
std::optional<int> countValue(const DemoRequest &request)
{
    // Asking for the key itself separates a missing count, which means 1, from an empty "count=",
    // which is refused below.
    if (!request.hasQueryItem(QStringLiteral("count")))
        return 1;
    if (request.queryValue(QStringLiteral("count")) == u"all")
        return DemoFault::UntilCleared;
    const auto count = intValue(request, QStringLiteral("count"));
    // Zero and negative numbers are refused, so "-1" cannot slip through as
    // DemoFault::UntilCleared; only the word "all" selects that.
    return count && *count > 0 ? count : std::nullopt;
}

// Request paths are stored without their leading slash, so "/api/feed/" must become "api/feed/" to
// match. Without a path argument the result is empty, which is a prefix of every path.
QString pathPrefix(const DemoRequest &request)
{
    QString prefix = request.queryValue(QStringLiteral("path"));
    if (prefix.startsWith(u'/'))
        prefix.remove(0, 1);
    return prefix;
}

Route control(const QByteArray &method, const QString &name, Route::Handler handler)
{
    return {method, QStringLiteral("control/") + name, false, true, std::move(handler)};
}

} // namespace

void ControlRoutes::registerRoutes(Router &router)
{
    // The handlers run long after this function returns. Capturing this reference binds them to
    // the service itself rather than to the ControlRoutes object, so the service has to outlive
    // the router's handlers.
    DemoService &service = m_service;

    router.add(control("POST", QStringLiteral("status"), [&service](const DemoRequest &request) {
        const auto code = intValue(request, QStringLiteral("code"));
        const auto count = countValue(request);
        // The empty checks come before the dereferences, and the range covers the three-digit HTTP
        // status classes: 100 and 599 pass, 99 and 600 do not.
        if (!code || *code < 100 || *code > 599 || !count)
            return badRequest("code (100..599) and count (N or all) expected");
        service.addFault({DemoFault::Kind::Status, *code, *count, pathPrefix(request)});
        return ok();
    }));
    router.add(control("POST", QStringLiteral("delay"), [&service](const DemoRequest &request) {
        const auto ms = intValue(request, QStringLiteral("ms"));
        const auto count = countValue(request);
        if (!ms || *ms < 0 || !count)
            return badRequest("ms and count (N or all) expected");
        service.addFault({DemoFault::Kind::Delay, *ms, *count, pathPrefix(request)});
        return ok();
    }));
    // These four kinds need no value of their own, so one helper registers them with just count
    // and path.
    addFaultRoute(router, QStringLiteral("malformed"), DemoFault::Kind::Malformed);
    addFaultRoute(router, QStringLiteral("wrong-shape"), DemoFault::Kind::WrongShape);
    addFaultRoute(router, QStringLiteral("truncated"), DemoFault::Kind::Truncated);
    addFaultRoute(router, QStringLiteral("stall"), DemoFault::Kind::Stall);
    router.add(control("POST", QStringLiteral("oversized"), [&service](const DemoRequest &request) {
        const auto bytes = intValue(request, QStringLiteral("bytes"));
        const auto count = countValue(request);
        if (!bytes || *bytes < 0 || !count)
            return badRequest("bytes and count (N or all) expected");
        service.addFault({DemoFault::Kind::Oversized, *bytes, *count, pathPrefix(request)});
        return ok();
    }));
    router.add(control("POST", QStringLiteral("drip"), [&service](const DemoRequest &request) {
        const auto every = intValue(request, QStringLiteral("ms"));
        const auto count = countValue(request);
        // Unlike the delay above, zero is refused: the value is the interval between two bytes.
        if (!every || *every < 1 || !count)
            return badRequest("ms (1 or more) and count (N or all) expected");
        service.addFault({DemoFault::Kind::Drip, *every, *count, pathPrefix(request)});
        return ok();
    }));
    router.add(control("POST", QStringLiteral("drop"), [&service](const DemoRequest &request) {
        const QString at = request.queryValue(QStringLiteral("at"));
        const auto count = countValue(request);
        // A missing "at" reads as an empty string and is refused here, so the choice below only
        // has to tell two values apart.
        if ((at != u"headers" && at != u"body") || !count)
            return badRequest("at (headers or body) and count (N or all) expected");
        const auto kind =
            at == u"headers" ? DemoFault::Kind::DropInHeaders : DemoFault::Kind::DropInBody;
        service.addFault({kind, 0, *count, pathPrefix(request)});
        return ok();
    }));
    router.add(control("POST", QStringLiteral("redirect"), [&service](const DemoRequest &request) {
        // The default of 302 applies only when status is not given. A status that is present but
        // unreadable stays nullopt and is refused, not replaced by the default.
        const auto status = request.hasQueryItem(QStringLiteral("status"))
                                ? intValue(request, QStringLiteral("status"))
                                : std::optional<int>(302);
        // Strict parsing makes a malformed address invalid, where the tolerant default would try
        // to repair it.
        const QUrl target(request.queryValue(QStringLiteral("to")), QUrl::StrictMode);
        const auto count = countValue(request);
        static const QList<int> redirects{301, 302, 303, 307, 308};
        // An address without a scheme counts as relative and is refused, because the client is to
        // be sent to a different base address.
        if (!status || !redirects.contains(*status) || !target.isValid() || target.isRelative() ||
            !count)
            return badRequest("to (an absolute address), status (301, 302, 303, 307 or 308) and "
                              "count (N or all) expected");
        service.forceRedirect(target, *status, *count, pathPrefix(request));
        return ok();
    }));
    router.add(control("POST", QStringLiteral("clear-faults"), [&service](const DemoRequest &) {
        service.clearFaults();
        return ok();
    }));

    router.add(control("POST", QStringLiteral("pause"), [&service](const DemoRequest &request) {
        const auto seconds = intValue(request, QStringLiteral("seconds"));
        if (!seconds || *seconds < 0)
            return badRequest("seconds expected");
        service.pauseFeed(std::chrono::seconds(*seconds),
                          request.queryValue(QStringLiteral("account")));
        return ok();
    }));
    router.add(
        control("POST", QStringLiteral("pause-every"), [&service](const DemoRequest &request) {
            const QString account = request.queryValue(QStringLiteral("account"));
            const auto period = intValue(request, QStringLiteral("period"));
            const auto seconds = intValue(request, QStringLiteral("seconds"));
            // The pause has to be shorter than its period so that some unpaused time remains:
            // period 60 with seconds 20 leaves 40, while 60 with 60 would leave none.
            if (account.isEmpty() || !period || !seconds || *seconds <= 0 || *period <= *seconds)
                return badRequest("account, period and seconds (0 < seconds < period) expected");
            service.pauseFeedEvery(account, std::chrono::seconds(*period),
                                   std::chrono::seconds(*seconds));
            return ok();
        }));
    router.add(
        control("POST", QStringLiteral("pause-header"), [&service](const DemoRequest &request) {
            const QByteArray name = request.queryValue(QStringLiteral("name")).toLatin1();
            if (name.compare("x-feed-paused", Qt::CaseInsensitive) != 0)
                return badRequest("name expected: x-feed-paused in any spelling of case");
            // The name is handed on exactly as the caller spelled it, since the case of its
            // letters is the only thing this route can change.
            service.setPauseHeaderName(name);
            return ok();
        }));
    router.add(control("POST", QStringLiteral("clear-pause"), [&service](const DemoRequest &) {
        service.clearPause();
        return ok();
    }));

    router.add(control("POST", QStringLiteral("stories"), [&service](const DemoRequest &request) {
        const auto count = intValue(request, QStringLiteral("count"));
        // Zero is accepted, so a caller can ask for latestId without requesting more stories. The
        // reply below calls last(), which requires a list that is not empty.
        if (!count || *count < 0 || *count > 10000)
            return badRequest("count (0..10000) expected");
        service.addStories(*count);
        return ok({{QStringLiteral("latestId"), service.stories().last().id}});
    }));
    router.add(control("POST", QStringLiteral("clock"), [&service](const DemoRequest &request) {
        // When both arguments are given, now wins, and an invalid now is an error even if advance
        // could be read. A time written without an offset is taken as local time.
        if (request.hasQueryItem(QStringLiteral("now"))) {
            const QDateTime now =
                QDateTime::fromString(request.queryValue(QStringLiteral("now")), Qt::ISODate);
            if (!now.isValid())
                return badRequest("now must be an ISO 8601 date and time");
            // The condition of the next branch tests whether a number was read, not whether it is
            // non-zero, so advance=0 is valid. Negative values move the clock back: advance=-60
            // sets it one minute earlier.
            service.setNow(now);
        } else if (const auto advance = intValue(request, QStringLiteral("advance"))) {
            service.setNow(service.now().addSecs(*advance));
        } else {
            return badRequest("now or advance expected");
        }
        // The clock is read again after the change, so the answer shows the time the service now
        // reports.
        return ok({{QStringLiteral("now"), service.now().toString(Qt::ISODateWithMs)}});
    }));
    router.add(
        control("POST", QStringLiteral("story-interval"), [&service](const DemoRequest &request) {
            const auto seconds = intValue(request, QStringLiteral("seconds"));
            if (!seconds || *seconds <= 0)
                return badRequest("seconds (> 0) expected");
            service.setStoryInterval(std::chrono::seconds(*seconds));
            return ok();
        }));

    router.add(control("POST", QStringLiteral("follows"), [&service](const DemoRequest &request) {
        QList<int> ids;
        // Empty parts are dropped, so "3,,5" gives 3 and 5, and a missing or empty companyIds
        // gives an empty list, which is passed on as such.
        const QStringList parts =
            request.queryValue(QStringLiteral("companyIds")).split(u',', Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            bool ok = false;
            // The number is appended before it is checked, which does no harm: ids is local, and
            // setFollows() is reached only once every part has parsed.
            ids.append(part.trimmed().toInt(&ok));
            if (!ok)
                return badRequest("companyIds: company ids separated by commas");
        }
        if (!service.setFollows(request.queryValue(QStringLiteral("account")), ids))
            return badRequest("account: the e-mail address of a known user expected");
        return ok();
    }));

    // The only GET route of the group. Entries come from DemoRequest::toJson(), which leaves out
    // the request body.
    router.add(control("GET", QStringLiteral("requests"), [&service](const DemoRequest &) {
        QJsonArray requests;
        for (const DemoRequest &request : service.requests())
            requests.append(request.toJson());
        return DemoResponse::json(QJsonDocument(requests));
    }));
    router.add(control("POST", QStringLiteral("clear-requests"), [&service](const DemoRequest &) {
        service.clearRequests();
        return ok();
    }));

    router.add(control("POST", QStringLiteral("reset"), [&service](const DemoRequest &) {
        service.reset();
        return ok();
    }));
}

void ControlRoutes::addFaultRoute(Router &router, const QString &name, DemoFault::Kind kind)
{
    DemoService &service = m_service;
    // The kind is captured by value because the parameter is gone by the time a request arrives.
    router.add(control("POST", name, [&service, kind](const DemoRequest &request) {
        const auto count = countValue(request);
        if (!count)
            return badRequest("count (N or all) expected");
        service.addFault({kind, 0, *count, pathPrefix(request)});
        return ok();
    }));
}
