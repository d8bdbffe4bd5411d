#pragma once

#include "Route.h"

#include <QList>

//! The route registry: the first registered route whose path and method fit answers a request.
class Router
{
public:
    void add(Route route);

    //! nullptr when no route has the request's path; a route with a fitting path but another
    //! method is reported through pathKnown so the caller can answer 405.
    const Route *match(const DemoRequest &request, bool *pathKnown = nullptr) const;

private:
    QList<Route> m_routes;
};
