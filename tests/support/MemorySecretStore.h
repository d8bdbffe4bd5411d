#pragma once

#include "auth/SecretStore.h"

//! Keeps the stored tokens in memory, for tests that exercise something other than the keyring
//! (the keyring itself is tested against a real Secret Service elsewhere).
class MemorySecretStore final : public SecretStore
{
public:
    QCoro::Task<std::optional<QByteArray>> read() override
    {
        co_return std::optional<QByteArray>(m_data); // a copy: co_return would move the member
    }
    QCoro::Task<> write(std::optional<QByteArray> data) override
    {
        m_data = std::move(data);
        co_return;
    }

private:
    std::optional<QByteArray> m_data;
};
