#pragma once

#include "SecretStore.h"
#include "service/Config.h"

#include <QString>

//! The secret kept in the desktop keyring through the Secret Service (QtKeychain), identified by
//! a service name and a key. Never falls back to a plain file: without a keyring, reads give
//! nothing and writes are lost.
class KeychainSecretStore final : public SecretStore
{
public:
    //! By default the application's session item: the key depends on the identity provider.
    explicit KeychainSecretStore(QString service = Config::keychainService(),
                                 QString key = Config::sessionKey());

    QCoro::Task<std::optional<QByteArray>> read() override;
    QCoro::Task<> write(std::optional<QByteArray> data) override;

private:
    QString m_service;
    QString m_key;
};
