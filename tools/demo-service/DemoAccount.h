#pragma once

#include <QList>
#include <QString>

//! A subscriber account of the demo service, as the profile and follows answers show it.
struct DemoAccount
{
    QString email;
    //! Empty for a free account, which the service reports as a null plan.
    QString plan;
    bool isPaid = false;
    QList<int> followedCompanyIds;
};
