#include "KeychainSecretStore.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace {

// Every job finishes asynchronously: start() only queues it, and the keyring answers through
// the event loop, so a slow or locked keyring (an unlock prompt) never blocks the caller.
// Jobs delete themselves after `finished`; the results are read while it is being emitted.
QCoro::Task<> run(QKeychain::Job *job)
{
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service, QString key)
    : m_service(std::move(service)), m_key(std::move(key))
{}

QCoro::Task<std::optional<QByteArray>> KeychainSecretStore::read()
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(m_key);
    co_await run(job);
    if (job->error() != QKeychain::NoError) {
        co_return std::nullopt;
    }
    co_return job->binaryData();
}

QCoro::Task<> KeychainSecretStore::write(std::optional<QByteArray> data)
{
    if (!data) {
        auto *job = new QKeychain::DeletePasswordJob(m_service);
        job->setKey(m_key);
        co_await run(job);
        co_return;
    }
    // Stored as text so that the keyring holds the bytes themselves (binary data would be
    // Base64-wrapped by the library). Storing replaces an existing item with the same
    // attributes, so there is never more than one.
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(m_key);
    job->setTextData(QString::fromUtf8(*data));
    co_await run(job);
}
