#include "KeychainSecretStore.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace {

// Every job finishes asynchronously: start() only queues it, and the keyring answers through
// the event loop, so a slow or locked keyring (an unlock prompt) never blocks the caller.
// Jobs delete themselves after `finished`; the results are read while it is being emitted.
// The library runs jobs one at a time, in the order in which they were started.
QCoro::Task<> run(QKeychain::Job *job)
{
    job->setInsecureFallback(false);
    // Listening before the start, so that no way of finishing can go unnoticed.
    QCoro::Task<QKeychain::Job *> finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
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
    // Delete, then add. Adding alone would replace an existing item, but an add the keyring
    // refuses (its default collection locked, say) would then leave the older record behind,
    // to be restored at the next start as if it were current. Both jobs are started here and
    // now, so that writes land in the order they were asked for, whoever asked; and nothing of
    // this store is used after the first wait, as it may be gone by the time the keyring answers.
    auto *removal = new QKeychain::DeletePasswordJob(m_service);
    removal->setKey(m_key);
    QCoro::Task<> removed = run(removal);
    std::optional<QCoro::Task<>> added;
    if (data) {
        // Stored as text so that the keyring holds the bytes themselves (binary data would be
        // Base64-wrapped by the library).
        auto *job = new QKeychain::WritePasswordJob(m_service);
        job->setKey(m_key);
        job->setTextData(QString::fromUtf8(*data));
        added = run(job);
    }
    co_await std::move(removed);
    if (added) {
        co_await std::move(*added);
    }
}
