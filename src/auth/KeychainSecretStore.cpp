#include "KeychainSecretStore.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// Jobs are deleted by their owner once it has read the results, never by the library: the
// library's own deletion (posted as the job finishes) can run before the queued call that
// resumes the awaiting coroutine — whoever processes deferred deletions first — and a deleted
// job's queued calls are dropped, so the wait would never end and every later keyring job would
// queue behind it.
struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};
template<typename JobType>
using JobPtr = std::unique_ptr<JobType, DeleteLater>;

template<typename JobType>
JobPtr<JobType> makeJob(const QString &service, const QString &key)
{
    JobPtr<JobType> job(new JobType(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Every job finishes asynchronously: start() only queues it, and the keyring answers through
// the event loop, so a slow or locked keyring (an unlock prompt) never blocks the caller.
// The library runs jobs one at a time, in the order in which they were started.
QCoro::Task<> run(QKeychain::Job *job)
{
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
    const auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, m_key);
    co_await run(job.get());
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
    const auto removal = makeJob<QKeychain::DeletePasswordJob>(m_service, m_key);
    QCoro::Task<> removed = run(removal.get());
    JobPtr<QKeychain::WritePasswordJob> addition;
    std::optional<QCoro::Task<>> added;
    if (data) {
        // Stored as text so that the keyring holds the bytes themselves (binary data would be
        // Base64-wrapped by the library).
        addition = makeJob<QKeychain::WritePasswordJob>(m_service, m_key);
        addition->setTextData(QString::fromUtf8(*data));
        added = run(addition.get());
    }
    co_await std::move(removed);
    if (added) {
        co_await std::move(*added);
    }
}
