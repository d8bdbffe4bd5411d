#pragma once

#include "DemoCompany.h"

#include <QList>

#include <optional>

//! The fixed set of fictional companies every story of the demo service is about.
class CompanyUniverse
{
public:
    CompanyUniverse();

    const QList<DemoCompany> &companies() const { return m_companies; }
    std::optional<DemoCompany> byId(int id) const;
    //! Case-insensitive.
    std::optional<DemoCompany> byTicker(const QString &ticker) const;
    //! Accepts a bare host or a URL, with or without "www.", in any case.
    std::optional<DemoCompany> byDomain(const QString &domain) const;

private:
    QList<DemoCompany> m_companies;
};
