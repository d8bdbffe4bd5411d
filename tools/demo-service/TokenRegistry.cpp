/*
 * Keeps a hash from token to account: accepting a known token again replaces its account, and
 * looking up an unknown one gives nullopt.
 */
#include "TokenRegistry.h"

void TokenRegistry::accept(const QString &token, const DemoAccount &account)
{
    m_accounts.insert(token, account);
}

void TokenRegistry::revoke(const QString &token)
{
    m_accounts.remove(token);
}

void TokenRegistry::clear()
{
    m_accounts.clear();
}

std::optional<DemoAccount> TokenRegistry::find(const QString &token) const
{
    const auto found = m_accounts.constFind(token);
    if (found == m_accounts.cend())
        return std::nullopt;
    return *found;
}
