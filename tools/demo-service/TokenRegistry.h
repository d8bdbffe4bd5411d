#pragma once

#include "DemoAccount.h"

#include <QHash>
#include <QString>

#include <optional>

//! The bearer tokens the service accepts on its own, each standing for an account.
class TokenRegistry
{
public:
    void accept(const QString &token, const DemoAccount &account);
    void revoke(const QString &token);
    void clear();
    std::optional<DemoAccount> find(const QString &token) const;

private:
    QHash<QString, DemoAccount> m_accounts;
};
