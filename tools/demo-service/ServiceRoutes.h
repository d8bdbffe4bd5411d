/*
 * Declares the route group whose private handlers are reached through the routes that
 * registerRoutes() adds. The handlers keep no state of their own between requests; what they
 * answer comes from the request and the shared service.
 */
#pragma once

#include "RouteGroup.h"

#include "DemoRequest.h"
#include "DemoResponse.h"

#include <optional>

class DemoService;

//! The Morvantide service API under api/: feeds, quotes, follows, profile and company logos.
class ServiceRoutes : public RouteGroup
{
public:
    explicit ServiceRoutes(DemoService &service) : m_service(service) {}
    void registerRoutes(Router &router) override;

    // The slugs feed() accepts; others get a 404.
    static const QStringList &feedSlugs();

private:
    DemoResponse feed(const DemoRequest &request) const;
    DemoResponse quotes(const DemoRequest &request) const;
    DemoResponse follows(const DemoRequest &request) const;
    DemoResponse me(const DemoRequest &request) const;
    DemoResponse companyLogo(const DemoRequest &request) const;

    // Not owned, so the service must outlive this object.
    DemoService &m_service;
};
