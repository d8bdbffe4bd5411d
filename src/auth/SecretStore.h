#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

//! One secret byte string kept by the desktop's store of secrets. A read that fails gives
//! nothing; a write tells only whether it went through.
class SecretStore
{
public:
    virtual ~SecretStore();

    //! The stored bytes, or nothing when nothing is stored or the store cannot be read.
    virtual QCoro::Task<std::optional<QByteArray>> read() = 0;
    //! Replaces the stored bytes in place; an absent value deletes them. A store that refuses
    //! the new bytes deletes the old ones where it can, so that it keeps nothing rather than an
    //! older secret. A write that is under way finishes even when the store object is destroyed
    //! meanwhile. True when the store took the write whole; false when it refused any part of it
    //! or did not answer in time (what it holds is then unknown).
    virtual QCoro::Task<bool> write(std::optional<QByteArray> data) = 0;
    //! Tells this secret from the others the application keeps in the same store (no secret
    //! itself); empty where there is only one.
    virtual QString name() const { return {}; }
    //! What the store shows its user for the secret (its label in the keychain's window), used
    //! from the next write on. No secret may be in it.
    virtual void setItemLabel(const QString &label) { (void)label; }
    //! Called when a read's time has run out while the store waits on its user (an unlock or
    //! access dialog); the read goes on and answers when the user has.
    virtual void setWaitingHandler(std::function<void()> handler) { (void)handler; }
};
