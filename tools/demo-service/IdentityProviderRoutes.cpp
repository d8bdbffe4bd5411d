/*
 * Connects HTTP requests to the identity provider. One POST route hands sign-in and refresh
 * requests to handle() as they are, and the control routes change how later ones are answered. The
 * handlers share one provider, so a control call takes effect from the next request on. The
 * lifetime and answer-shape routes check their query values first and answer 400 without touching
 * the provider when a value is bad.
 */
#include "IdentityProviderRoutes.h"

#include "IdentityProvider.h"
#include "Router.h"

#include <QJsonObject>

namespace {

DemoResponse ok()
{
    return DemoResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("ok"), true}}));
}

Route control(const QString &name, Route::Handler handler)
{
    // The two flags are prefix and control: name must match the whole rest of the path, so
    // "revoke" answers only "control/idp/revoke".
    return {"POST", QStringLiteral("control/idp/") + name, false, true, std::move(handler)};
}

} // namespace

void IdentityProviderRoutes::registerRoutes(Router &router)
{
    // The handlers capture the provider itself through this reference, not the route group, so the
    // provider must live as long as the router can call them.
    IdentityProvider &provider = m_provider;

    router.add({"POST", QStringLiteral("idp/"), false, false,
                [&provider](const DemoRequest &request) { return provider.handle(request); }});

    router.add(control(QStringLiteral("revoke"), [&provider](const DemoRequest &request) {
        // The two items are independent: one request can revoke both tokens, and a request with
        // neither still answers ok.
        if (request.hasQueryItem(QStringLiteral("idToken")))
            provider.revokeIdToken(request.queryValue(QStringLiteral("idToken")));
        if (request.hasQueryItem(QStringLiteral("refreshToken")))
            provider.revokeRefreshToken(request.queryValue(QStringLiteral("refreshToken")));
        return ok();
    }));
    router.add(control(QStringLiteral("lifetime"), [&provider](const DemoRequest &request) {
        bool valid = false;
        // Text that is no number, or one too large for an int, leaves valid false.
        const int seconds = request.queryValue(QStringLiteral("seconds")).toInt(&valid);
        if (!valid || seconds <= 0)
            return DemoResponse::error(400, "seconds (> 0) expected");
        provider.setIdTokenLifetime(std::chrono::seconds(seconds));
        return ok();
    }));
    router.add(control(QStringLiteral("answer-shape"), [&provider](const DemoRequest &request) {
        // Work on a copy of the current shape: items the request leaves out keep their values, and
        // an error return below discards the changes made so far.
        IdentityProvider::AnswerShape shape = provider.answerShape();
        // Only "0" switches the claim off; other text, "false" included, switches it on.
        if (request.hasQueryItem(QStringLiteral("exp")))
            shape.expClaim = request.queryValue(QStringLiteral("exp")) != u"0";
        if (request.hasQueryItem(QStringLiteral("expiresIn"))) {
            const QString value = request.queryValue(QStringLiteral("expiresIn"));
            bool number = false;
            const int seconds = value.toInt(&number);
            // The two words are tested before the number; "90" is neither, so it selects Fixed
            // with 90 seconds.
            if (value == u"omit") {
                shape.expiresIn = IdentityProvider::AnswerShape::ExpiresIn::Omitted;
            } else if (value == u"lifetime") {
                shape.expiresIn = IdentityProvider::AnswerShape::ExpiresIn::Lifetime;
            } else if (number) {
                shape.expiresIn = IdentityProvider::AnswerShape::ExpiresIn::Fixed;
                shape.fixedExpiresIn = seconds;
            } else {
                return DemoResponse::error(400, "expiresIn: omit, lifetime or seconds expected");
            }
        }
        if (request.hasQueryItem(QStringLiteral("status"))) {
            bool valid = false;
            shape.status = request.queryValue(QStringLiteral("status")).toInt(&valid);
            if (!valid || shape.status < 200 || shape.status > 599)
                return DemoResponse::error(400, "status (200..599) expected");
        }
        if (request.hasQueryItem(QStringLiteral("typePrefix")))
            shape.typePrefix = request.queryValue(QStringLiteral("typePrefix"));
        provider.setAnswerShape(shape);
        return ok();
    }));
    router.add(control(QStringLiteral("reset"), [&provider](const DemoRequest &) {
        provider.reset();
        return ok();
    }));
}
