#pragma once

class Router;

//! A family of routes that belong together (the service API, the control surface, ...).
class RouteGroup
{
public:
    virtual ~RouteGroup() = default;
    virtual void registerRoutes(Router &router) = 0;
};
