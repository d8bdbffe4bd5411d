/*
 * Keeps the built-in companies and those added at run time in one list, and finds them by id,
 * ticker or domain with a linear scan. Built-in entries stay at the front, so m_builtIn is both
 * their number and the index of the oldest added company. A lookup hands back a copy of the first
 * match, or nullopt when nothing fits.
 */
#include "CompanyUniverse.h"

namespace {

QJsonValue text(const char16_t *value)
{
    return QJsonValue(QString::fromUtf16(value));
}

// Null and undefined are not interchangeable here: DemoCompany::toJson() sends a null ticker or
// website as JSON null, but leaves the key out for an undefined one.
const QJsonValue null{QJsonValue::Null};
const QJsonValue absent{QJsonValue::Undefined};

} // namespace

CompanyUniverse::CompanyUniverse()
    : m_companies{
          {1, text(u"ACME"), text(u"Acme Rockets Inc."),
           text(u"https://www.acme-corp.com/about?x=1")},
          {2, text(u"BETA"), text(u"Betawave Biologics Corp."), text(u"betawavebio.com")},
          {3, text(u"GAMA"), text(u"Gamma Ridge Mining Ltd."), text(u"GAMMARIDGE.COM")},
          {4, text(u"DLTX"), text(u"Deltrix Semiconductor Holdings"), absent},
          {5, text(u"EPSN"), text(u"Epsilon Harbor Bancorp"), text(u"http://epsilonharbor.bank")},
          {6, text(u"ZETR"), text(u"Zetra Therapeutics, Inc."), text(u"https://zetratx.com/")},
          {7, text(u"HLYX"), text(u"Halyx Solar Systems"), null},
          {8, text(u"THRN"), text(u"Thornfield Logistics Group"),
           text(u"www.thornfield-logistics.com")},
          {9, text(u"IOLA"), text(u"Iola Pharmaceuticals plc"),
           text(u"https://www.iolapharma.co.uk")},
          {10, text(u"KPLR"), text(u"Kappler Aerospace Corp."),
           text(u"kappler-aero.com/investors")},
          {11, text(u"LURF"), text(u"Luminar Ridge Foods Co."), text(u"LuminarRidgeFoods.com")},
          {12, text(u"MRVS"), text(u"Merrivale Software Inc."), text(u"https://merrivale.io")},
          {13, text(u"NOVQ"), text(u"Novaquill Robotics"), absent},
          {14, null, text(u"Oxbridge Lane Partners LP"), text(u"oxbridgelane.com")},
          {15, text(u"PRSM"), text(u"Prismatic Health Systems"),
           text(u"https://www.prismatichealth.com")},
          {16, text(u"QRTZ"), text(u"Quartzline Materials Inc."), text(u"quartzline.com")},
          {17, text(u"RHDN"), text(u"Rhodonite Energy Partners"),
           text(u"HTTPS://RHODONITE-ENERGY.COM")},
          {18, text(u"SGMX"), text(u"Sigmax Diagnostics Corp."), text(u"sigmaxdx.com")},
          {19, text(u"TAUR"), text(u"Tauron Motor Works"), null},
          {20, absent, text(u"Upsilon Ventures Fund II"), absent},
          {21, text(u"VLDR"), text(u"Veldra Genomics Inc."),
           text(u"https://veldragenomics.com/en/")},
          {22, text(u"WNDL"), text(u"Windle Water Utilities"), text(u"windlewater.com")},
          {23, text(u"XRBT"), text(u"Xerabit Networks Ltd."), text(u"www.xerabit.net")},
          {24, text(u"YRRW"), text(u"Yarrow Retail Brands"), text(u"yarrowbrands.com")},
          {25, text(u"ZNTH"), null, text(u"zenithcart.com")},
          {26, text(u"BRLO"), text(u"Barlow Creek Insurance Group"),
           text(u"https://barlowcreek.com")},
          {27, text(u"CNDR"), text(u"Condor Peak Airlines"), text(u"condorpeakair.com")},
          {28, text(u"FRNX"), text(u"Fernix Biotherapeutics"),
           text(u"https://www.fernixbio.com/pipeline#lead")},
          {29, text(u"GLMR"), text(u"Glimmer Cosmetics Inc."), absent},
          {30, text(u"HXGN"), text(u"Hexagon Point Realty Trust"), text(u"hexpointreit.com")},
      }
{
    // Must be taken before the first add(), as it marks where the added companies begin.
    m_builtIn = m_companies.size();
}

void CompanyUniverse::add(const DemoCompany &company)
{
    m_companies.append(company);
    // One removal is enough because each call appends one company. With 30 built in, the 1001st
    // addition makes 1031 entries; 1031 - 30 exceeds 1000, so index 30, the oldest added one,
    // goes.
    if (m_companies.size() - m_builtIn > AddedKept)
        m_companies.remove(m_builtIn);
}

std::optional<DemoCompany> CompanyUniverse::byId(int id) const
{
    for (const DemoCompany &company : m_companies) {
        if (company.id == id)
            return company;
    }
    return std::nullopt;
}

std::optional<DemoCompany> CompanyUniverse::byTicker(const QString &ticker) const
{
    for (const DemoCompany &company : m_companies) {
        // A null or undefined ticker converts to an empty string, so without the type check a
        // search for "" would find the company with id 14.
        if (company.ticker.isString() &&
            company.ticker.toString().compare(ticker, Qt::CaseInsensitive) == 0)
            return company;
    }
    return std::nullopt;
}

std::optional<DemoCompany> CompanyUniverse::byDomain(const QString &domain) const
{
    const QString wanted = DemoCompany{0, {}, {}, QJsonValue(domain)}.domain();
    // Companies without a website have an empty domain too; without this exit an unusable search
    // term would match the first of them, id 4.
    if (wanted.isEmpty())
        return std::nullopt;
    for (const DemoCompany &company : m_companies) {
        if (company.domain() == wanted)
            return company;
    }
    return std::nullopt;
}
