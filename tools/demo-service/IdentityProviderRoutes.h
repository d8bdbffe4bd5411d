#pragma once

#include "RouteGroup.h"

class IdentityProvider;

//! The identity provider's endpoint ("idp/", POST) and its control routes ("control/idp/...").
class IdentityProviderRoutes final : public RouteGroup
{
public:
    explicit IdentityProviderRoutes(IdentityProvider &provider) : m_provider(provider) {}

    void registerRoutes(Router &router) override;

private:
    IdentityProvider &m_provider;
};
