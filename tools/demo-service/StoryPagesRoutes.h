#pragma once

#include "RouteGroup.h"

#include "DemoRequest.h"
#include "DemoResponse.h"

class DemoService;

//! The site's pages a click in the app opens: insight/<id> (a story's headline, companies, time
//! and summary) and company/<ticker> (the company and its latest stories), small HTML pages in
//! place of the real site's. Unknown ids and tickers are answered 404.
class StoryPagesRoutes : public RouteGroup
{
public:
    explicit StoryPagesRoutes(DemoService &service) : m_service(service) {}
    void registerRoutes(Router &router) override;

    //! Stories listed on a company page, newest first.
    static constexpr int CompanyPageStories = 20;

private:
    DemoResponse insight(const DemoRequest &request) const;
    DemoResponse company(const DemoRequest &request) const;

    DemoService &m_service;
};
