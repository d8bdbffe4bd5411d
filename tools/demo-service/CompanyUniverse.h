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
    //! One more company, for runs that need companies never seen before. Of the companies
    //! added, only the newest AddedKept stay.
    void add(const DemoCompany &company);
    static constexpr int AddedKept = 1000;
    std::optional<DemoCompany> byId(int id) const;
    //! Case-insensitive.
    std::optional<DemoCompany> byTicker(const QString &ticker) const;
    //! Accepts a bare host or a URL, with or without "www.", in any case.
    std::optional<DemoCompany> byDomain(const QString &domain) const;

private:
    QList<DemoCompany> m_companies;
    qsizetype m_builtIn = 0;
};
