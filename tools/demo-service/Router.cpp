/*
 * Keeps routes in the order they were added and searches them in that order, so a route added
 * earlier wins over a later one that fits too.
 */
#include "Router.h"

void Router::add(Route route)
{
    m_routes.append(std::move(route));
}

const Route *Router::match(const DemoRequest &request, bool *pathKnown) const
{
    bool known = false;
    const Route *found = nullptr;
    for (const Route &route : m_routes) {
        const bool fits =
            route.prefix ? request.path.startsWith(route.path) : request.path == route.path;
        if (!fits)
            continue;
        known = true;
        if (route.method == request.method) {
            // Points into m_routes, so a later add() can invalidate it.
            found = &route;
            break;
        }
    }
    if (pathKnown)
        *pathKnown = known;
    return found;
}
