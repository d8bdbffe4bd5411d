#pragma once

#include "RouteGroup.h"

#include "DemoFault.h"
#include "DemoRequest.h"
#include "DemoResponse.h"

class DemoService;

//! The control surface under control/, so that a test in another process or a shell can steer
//! the service the same way in-process tests do through DemoService.
class ControlRoutes : public RouteGroup
{
public:
    explicit ControlRoutes(DemoService &service) : m_service(service) {}
    void registerRoutes(Router &router) override;

private:
    void addFaultRoute(Router &router, const QString &name, DemoFault::Kind kind);

    DemoService &m_service;
};
