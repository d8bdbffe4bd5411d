#include "KeychainSecretStore.h"

#include <QCoroSignal>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>
#include <utility>

//! Follows one keyring job from its start: settles when the job answers, or when its time limit
//! (once started) runs out first.
class KeychainJobWatch : public QObject
{
    Q_OBJECT

public:
    //! Starts the job.
    explicit KeychainJobWatch(QKeychain::Job *job)
    {
        // Listening before the start, so that no way of finishing can go unnoticed; directly, so
        // that an answer is known the moment it comes, also after the time ran out.
        connect(job, &QKeychain::Job::finished, this, [this] {
            m_answered = true;
            settle();
        });
        m_limit.setSingleShot(true);
        connect(&m_limit, &QTimer::timeout, this, &KeychainJobWatch::settle);
        job->start();
    }

    void startClock(std::chrono::milliseconds limit)
    {
        if (!m_settled) {
            m_limit.start(limit);
        }
    }

    //! The job has answered (possibly after its time ran out).
    bool hasAnswered() const { return m_answered; }

    //! Whether the job answered before its time ran out.
    QCoro::Task<bool> answered()
    {
        if (!m_settled) {
            co_await qCoro(this, &KeychainJobWatch::settled);
        }
        co_return m_answered;
    }

Q_SIGNALS:
    void settled();

private:
    void settle()
    {
        if (std::exchange(m_settled, true)) {
            return;
        }
        m_limit.stop();
        Q_EMIT settled();
    }

    QTimer m_limit;
    bool m_answered = false;
    bool m_settled = false;
};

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
template <typename JobType> using JobPtr = std::unique_ptr<JobType, DeleteLater>;

template <typename JobType> JobPtr<JobType> makeJob(const QString &service, const QString &key)
{
    JobPtr<JobType> job(new JobType(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Every job finishes asynchronously: start() only queues it, and the keyring answers through
// the event loop, so a slow or locked keyring (an unlock prompt) never blocks the caller.
//
// The library runs jobs one at a time, in the order in which they were started, and moves on
// only when the running job answers or is destroyed. So one that never answers (a keyring that
// hangs, an unlock prompt nobody answers) would hold every later job for good: each wait has a
// time limit, after which the job counts as failed. A job whose time ran out cannot be destroyed
// though: the library hands it to libsecret with no way to cancel the call, so the keyring's
// answer, whenever it comes, calls into it. It is left to the library, which deletes it once it
// answers. The jobs started after it stay queued behind it, each counting as failed when its own
// time runs out; when the keyring comes back they run in the order they were started, so the
// item ends up as the last write asked.
template <typename JobType> void abandon(JobPtr<JobType> &job, const KeychainJobWatch &watch)
{
    if (!watch.hasAnswered()) {
        job->setAutoDelete(true);
        (void)job.release();
    }
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service, QString key)
    : m_service(std::move(service)), m_key(std::move(key))
{}

QCoro::Task<std::optional<QByteArray>> KeychainSecretStore::read()
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, m_key);
    const auto watch = std::make_unique<KeychainJobWatch>(job.get());
    watch->startClock(m_jobTimeLimit);
    if (!co_await watch->answered()) {
        abandon(job, *watch);
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        co_return std::nullopt;
    }
    co_return job->binaryData();
}

QCoro::Task<bool> KeychainSecretStore::write(std::optional<QByteArray> data)
{
    // Delete, then add. Adding alone would replace an existing item, but an add the keyring
    // refuses (its default collection locked, say) would then leave the older record behind,
    // to be restored at the next start as if it were current. Both jobs are started here and
    // now, so that writes land in the order they were asked for, whoever asked; and nothing of
    // this store is used after the first wait, as it may be gone by the time the keyring answers.
    const std::chrono::milliseconds limit = m_jobTimeLimit;
    auto removal = makeJob<QKeychain::DeletePasswordJob>(m_service, m_key);
    const auto removed = std::make_unique<KeychainJobWatch>(removal.get());
    removed->startClock(limit);
    JobPtr<QKeychain::WritePasswordJob> addition;
    std::unique_ptr<KeychainJobWatch> added;
    if (data) {
        // Stored as text so that the keyring holds the bytes themselves (binary data would be
        // Base64-wrapped by the library).
        addition = makeJob<QKeychain::WritePasswordJob>(m_service, m_key);
        addition->setTextData(QString::fromUtf8(*data));
        added = std::make_unique<KeychainJobWatch>(addition.get());
    }
    if (!co_await removed->answered()) {
        // The addition waits behind the deletion in the library's queue: it cannot begin while
        // the deletion hangs.
        abandon(removal, *removed);
        if (addition) {
            abandon(addition, *added);
        }
        co_return false;
    }
    // Deleting what is not there is no failure.
    bool written =
        removal->error() == QKeychain::NoError || removal->error() == QKeychain::EntryNotFound;
    if (added) {
        // Its time runs from when it could begin: after the deletion.
        added->startClock(limit);
        if (!co_await added->answered()) {
            abandon(addition, *added);
            co_return false;
        }
        written = written && addition->error() == QKeychain::NoError;
    }
    co_return written;
}

#include "KeychainSecretStore.moc"
