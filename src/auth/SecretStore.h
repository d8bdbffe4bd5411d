#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <optional>

//! One secret byte string kept by the desktop's store of secrets. Failures are not reported:
//! a read that fails gives nothing, a write that fails leaves the store as it was.
class SecretStore
{
public:
    virtual ~SecretStore();

    //! The stored bytes, or nothing when nothing is stored or the store cannot be read.
    virtual QCoro::Task<std::optional<QByteArray>> read() = 0;
    //! Replaces the stored bytes; an absent value deletes them.
    virtual QCoro::Task<> write(std::optional<QByteArray> data) = 0;
};
