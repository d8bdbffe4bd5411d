#pragma once

#include "SecretStore.h"
#include "service/Config.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

//! The secret kept in the desktop keychain through the Secret Service (org.freedesktop.secrets on
//! the session bus), identified by a service name and a key. Never falls back to a plain file:
//! without a keychain, reads give nothing and writes are lost.
//!
//! Every job (a read, a write, an erase) has a time limit for the keychain's answers: a keychain
//! that has neither answered nor shown its user a dialog by then counts as failed. A job that
//! waits on its user (the keychain's unlock or access dialog, a Secret Service prompt) is waited
//! for as long as the user takes; the keychain gets the time limit again once the dialog is
//! answered. A read that is still waiting on its user when its time runs out tells so (see
//! setWaitingHandler) and goes on.
//!
//! The jobs of the whole process talk to the keychain one at a time, in the order they were asked
//! for; a job that waits on its user lets the ones after it through meanwhile, and a write that a
//! later write of the same item has overtaken is dropped, so the item ends up as the last write
//! asked. A job whose time ran out still finishes once the keychain answers.
class KeychainSecretStore final : public SecretStore
{
public:
    //! How long the keychain may take to answer a job (apart from the time its user takes).
    static constexpr std::chrono::milliseconds DefaultJobTimeLimit{10000};

    //! By default the application's session item: the key depends on the identity provider.
    explicit KeychainSecretStore(QString service = Config::keychainService(),
                                 QString key = Config::sessionKey());

    QCoro::Task<std::optional<QByteArray>> read() override;
    QCoro::Task<bool> write(std::optional<QByteArray> data) override;
    //! The key.
    QString name() const override { return m_key; }
    void setItemLabel(const QString &label) override { m_label = label; }
    void setWaitingHandler(std::function<void()> handler) override
    {
        m_waiting = std::move(handler);
    }

    //! The application's session item (the key depends on the identity provider), with the
    //! application's time limit.
    static std::unique_ptr<KeychainSecretStore> forSession();
    //! Where a sign-out's revocation waits until it can be sent (beside the session item).
    static std::unique_ptr<KeychainSecretStore> forRevocation();

    //! Applies to the jobs started from now on.
    void setJobTimeLimit(std::chrono::milliseconds limit) { m_jobTimeLimit = limit; }
    std::chrono::milliseconds jobTimeLimit() const { return m_jobTimeLimit; }

    //! The attributes that find the item (the same as earlier versions wrote).
    static QMap<QString, QString> searchAttributes(const QString &service, const QString &key);

private:
    QString m_service;
    QString m_key;
    QString m_label;
    std::function<void()> m_waiting;
    std::chrono::milliseconds m_jobTimeLimit = DefaultJobTimeLimit;
};
