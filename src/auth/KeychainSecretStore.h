#pragma once

#include "SecretStore.h"
#include "service/Config.h"

#include <QString>

#include <chrono>

//! The secret kept in the desktop keyring through the Secret Service (QtKeychain), identified by
//! a service name and a key. Never falls back to a plain file: without a keyring, reads give
//! nothing and writes are lost. A keyring that does not answer in time counts as failed.
class KeychainSecretStore final : public SecretStore
{
public:
    //! How long each keyring job (read, delete, add) may take before it counts as failed.
    static constexpr std::chrono::milliseconds DefaultJobTimeLimit{10000};

    //! By default the application's session item: the key depends on the identity provider.
    explicit KeychainSecretStore(QString service = Config::keychainService(),
                                 QString key = Config::sessionKey());

    QCoro::Task<std::optional<QByteArray>> read() override;
    QCoro::Task<bool> write(std::optional<QByteArray> data) override;
    //! The key.
    QString name() const override { return m_key; }

    //! Applies to the jobs started from now on.
    void setJobTimeLimit(std::chrono::milliseconds limit) { m_jobTimeLimit = limit; }

private:
    QString m_service;
    QString m_key;
    std::chrono::milliseconds m_jobTimeLimit = DefaultJobTimeLimit;
};
