#pragma once

#include "auth/SecretStore.h"

#include <QCoroTimer>

#include <chrono>
#include <memory>

//! Keeps the stored tokens in memory, for tests that exercise something other than the keyring
//! (the keyring itself is tested against a real Secret Service elsewhere).
//!
//! Like the keyring, it never answers within the call: every read and write finishes from the
//! event loop, after the given delay (real time, as a keyring takes real time to answer).
class MemorySecretStore final : public SecretStore
{
public:
    //! refusing: every write is refused (a keychain that will not keep anything).
    explicit MemorySecretStore(std::optional<QByteArray> data = std::nullopt,
                               std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                               bool refusing = false)
        : m_data(std::make_shared<std::optional<QByteArray>>(std::move(data))), m_delay(delay),
          m_refusing(refusing)
    {}

    // The coroutines hold the bytes themselves, so that an answer after the store is gone
    // touches nothing freed.
    QCoro::Task<std::optional<QByteArray>> read() override
    {
        const std::shared_ptr<std::optional<QByteArray>> stored = m_data;
        co_await QCoro::sleepFor(m_delay);
        co_return std::optional<QByteArray>(*stored); // a copy: co_return would move it
    }
    QCoro::Task<bool> write(std::optional<QByteArray> data) override
    {
        const std::shared_ptr<std::optional<QByteArray>> stored = m_data;
        const bool refusing = m_refusing;
        co_await QCoro::sleepFor(m_delay);
        if (refusing) {
            co_return false;
        }
        *stored = std::move(data);
        co_return true;
    }

private:
    std::shared_ptr<std::optional<QByteArray>> m_data;
    std::chrono::milliseconds m_delay;
    bool m_refusing;
};
