#include "KeychainSecretStore.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QHash>
#include <QPointer>

#include <deque>
#include <memory>
#include <utility>

//! A secret as the Secret Service carries it: (oayays).
struct SecretServiceSecret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
Q_DECLARE_METATYPE(SecretServiceSecret)

QDBusArgument &operator<<(QDBusArgument &argument, const SecretServiceSecret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SecretServiceSecret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

using SecretAttributes = QMap<QString, QString>;

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString collectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString itemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString noPrompt = QStringLiteral("/");

// How long one call may stay unanswered before the job gives up on it for good and lets the jobs
// after it run. Far beyond any job's own time limit: a job whose time ran out still finishes
// when a keychain that stopped answering comes back.
constexpr int callGiveUpMs = 120 * 1000;

void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<SecretServiceSecret>();
        qDBusRegisterMetaType<SecretAttributes>();
        return true;
    }();
    (void)registered;
}

} // namespace

//! One keychain job, shared by the coroutine that runs it and the caller that waits for it.
class KeychainJob : public QObject
{
    Q_OBJECT

public:
    enum class Stage { Working, AskingPerson, Done };

    Stage stage() const { return m_stage; }
    void setStage(Stage stage)
    {
        if (m_stage != stage) {
            m_stage = stage;
            Q_EMIT changed();
        }
    }

    bool succeeded = false;
    std::optional<QByteArray> data;

Q_SIGNALS:
    void changed();

private:
    Stage m_stage = Stage::Working;
};

//! A job's turn to talk to the keychain, granted from the event loop.
class KeychainTurn : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void granted();
};

//! A prompt's answer: Completed(dismissed, result).
class KeychainPromptWatch : public QObject
{
    Q_OBJECT

public:
    bool done = false;
    bool dismissed = true;
    QVariant result;

public Q_SLOTS:
    void completed(bool isDismissed, const QDBusVariant &answer)
    {
        if (std::exchange(done, true)) {
            return;
        }
        dismissed = isDismissed;
        result = answer.variant();
        Q_EMIT finished();
    }

Q_SIGNALS:
    void finished();
};

namespace {

//! Hands out the turns to talk to the keychain, one job at a time, in the order asked.
class KeychainQueue
{
public:
    static KeychainQueue &instance()
    {
        static KeychainQueue queue;
        return queue;
    }

    //! Waits for the turn; first: ahead of the jobs waiting (a job back from its user's dialog).
    QCoro::Task<> acquire(bool first = false)
    {
        if (!m_busy) {
            m_busy = true;
            co_return;
        }
        const auto turn = std::make_shared<KeychainTurn>();
        if (first) {
            m_waiting.push_front(turn);
        } else {
            m_waiting.push_back(turn);
        }
        co_await qCoro(turn.get(), &KeychainTurn::granted);
    }

    void release()
    {
        if (m_waiting.empty()) {
            m_busy = false;
            return;
        }
        std::shared_ptr<KeychainTurn> turn = std::move(m_waiting.front());
        m_waiting.pop_front();
        // From the event loop: the next job must not run inside the one that lets it through.
        QMetaObject::invokeMethod(
            turn.get(), [turn] { Q_EMIT turn->granted(); }, Qt::QueuedConnection);
    }

    //! Counts the writes asked for an item; a write that is not the last asked is dropped.
    quint64 askWrite(const QString &item) { return m_lastWrite[item] = ++m_writes; }
    bool isLastWrite(const QString &item, quint64 write) const
    {
        return m_lastWrite.value(item) == write;
    }

private:
    bool m_busy = false;
    std::deque<std::shared_ptr<KeychainTurn>> m_waiting;
    QHash<QString, quint64> m_lastWrite;
    quint64 m_writes = 0;
};

QDBusMessage serviceCall(const QString &method)
{
    return QDBusMessage::createMethodCall(serviceName, servicePath, serviceInterface, method);
}

//! One conversation with the keychain, run by one job in its turn.
class Conversation
{
public:
    explicit Conversation(std::shared_ptr<KeychainJob> job) : m_job(std::move(job)) {}

    //! The answer to a call, or nothing when the keychain failed it or gave no answer.
    QCoro::Task<std::optional<QDBusMessage>> call(QDBusMessage message,
                                                  int timeoutMs = callGiveUpMs)
    {
        const std::unique_ptr<QDBusPendingCallWatcher> watcher =
            std::make_unique<QDBusPendingCallWatcher>(
                QDBusConnection::sessionBus().asyncCall(message, timeoutMs));
        if (watcher->isFinished()) {
            // The answer came already (the bus has a thread of its own): still from the event
            // loop, so that no job ends within the call that started it.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        } else {
            co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
        }
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage) {
            co_return std::nullopt;
        }
        co_return reply;
    }

    //! Runs a prompt the keychain asked for: its result, or nothing when dismissed or failed. The
    //! turn goes to the jobs after this one while the user is asked, and comes back after.
    QCoro::Task<std::optional<QVariant>> prompt(const QDBusObjectPath &path)
    {
        if (path.path() == noPrompt) {
            co_return QVariant();
        }
        KeychainPromptWatch watch;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.connect(serviceName, path.path(), promptInterface, QStringLiteral("Completed"),
                         &watch, SLOT(completed(bool, QDBusVariant)))) {
            co_return std::nullopt;
        }
        m_job->setStage(KeychainJob::Stage::AskingPerson);
        KeychainQueue::instance().release();
        // The call answers at once; the user's answer comes as the Completed signal, however
        // long it takes. A keychain that never answers the call itself has hung.
        QDBusMessage ask = QDBusMessage::createMethodCall(serviceName, path.path(), promptInterface,
                                                          QStringLiteral("Prompt"));
        ask << QString();
        const std::optional<QDBusMessage> asked = co_await call(ask);
        if (asked && !watch.done) {
            co_await qCoro(&watch, &KeychainPromptWatch::finished);
        }
        bus.disconnect(serviceName, path.path(), promptInterface, QStringLiteral("Completed"),
                       &watch, SLOT(completed(bool, QDBusVariant)));
        co_await KeychainQueue::instance().acquire(true);
        m_job->setStage(KeychainJob::Stage::Working);
        if (!watch.done || watch.dismissed) {
            co_return std::nullopt;
        }
        co_return watch.result;
    }

    //! Unlocks objects, through a prompt when the keychain asks for one: those unlocked.
    QCoro::Task<QList<QDBusObjectPath>> unlock(const QList<QDBusObjectPath> &objects)
    {
        QDBusMessage message = serviceCall(QStringLiteral("Unlock"));
        message << QVariant::fromValue(objects);
        const std::optional<QDBusMessage> reply = co_await call(message);
        if (!reply || reply->arguments().size() < 2) {
            co_return {};
        }
        QList<QDBusObjectPath> unlocked =
            qdbus_cast<QList<QDBusObjectPath>>(reply->arguments().at(0));
        const auto promptPath = qdbus_cast<QDBusObjectPath>(reply->arguments().at(1));
        if (promptPath.path() != noPrompt) {
            const std::optional<QVariant> result = co_await prompt(promptPath);
            if (result) {
                unlocked += qdbus_cast<QList<QDBusObjectPath>>(*result);
            }
        }
        co_return unlocked;
    }

    //! The items with these attributes, unlocked first where locked; nothing when the search
    //! itself failed.
    QCoro::Task<std::optional<QList<QDBusObjectPath>>>
    find(const SecretAttributes &attributes, bool *allUnlocked, bool unlockLocked = true)
    {
        QDBusMessage message = serviceCall(QStringLiteral("SearchItems"));
        message << QVariant::fromValue(attributes);
        const std::optional<QDBusMessage> reply = co_await call(message);
        if (!reply || reply->arguments().size() < 2) {
            co_return std::nullopt;
        }
        QList<QDBusObjectPath> items = qdbus_cast<QList<QDBusObjectPath>>(reply->arguments().at(0));
        const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply->arguments().at(1));
        *allUnlocked = locked.isEmpty();
        if (!locked.isEmpty() && unlockLocked) {
            *allUnlocked = true;
            const QList<QDBusObjectPath> unlocked = co_await unlock(locked);
            for (const QDBusObjectPath &item : locked) {
                if (unlocked.contains(item)) {
                    items.append(item);
                } else {
                    *allUnlocked = false;
                }
            }
        }
        co_return items;
    }

    //! A session for carrying secrets: plain, as the bus is the user's own.
    QCoro::Task<std::optional<QDBusObjectPath>> openSession()
    {
        QDBusMessage message = serviceCall(QStringLiteral("OpenSession"));
        message << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
        const std::optional<QDBusMessage> reply = co_await call(message);
        if (!reply || reply->arguments().size() < 2) {
            co_return std::nullopt;
        }
        m_session = qdbus_cast<QDBusObjectPath>(reply->arguments().at(1));
        co_return m_session;
    }

    void closeSession()
    {
        if (!m_session.path().isEmpty()) {
            QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
                serviceName, m_session.path(), QStringLiteral("org.freedesktop.Secret.Session"),
                QStringLiteral("Close")));
        }
    }

    QCoro::Task<bool> remove(const QDBusObjectPath &item)
    {
        const QDBusMessage message = QDBusMessage::createMethodCall(
            serviceName, item.path(), itemInterface, QStringLiteral("Delete"));
        const std::optional<QDBusMessage> reply = co_await call(message);
        if (!reply || reply->arguments().isEmpty()) {
            co_return false;
        }
        const auto promptPath = qdbus_cast<QDBusObjectPath>(reply->arguments().at(0));
        const std::optional<QVariant> result = co_await prompt(promptPath);
        co_return result.has_value();
    }

    //! The collection new items go to, unlocked; nothing when there is none or it stays locked.
    QCoro::Task<std::optional<QDBusObjectPath>> defaultCollection()
    {
        QDBusMessage alias = serviceCall(QStringLiteral("ReadAlias"));
        alias << QStringLiteral("default");
        const std::optional<QDBusMessage> reply = co_await call(alias);
        if (!reply || reply->arguments().isEmpty()) {
            co_return std::nullopt;
        }
        const auto collection = qdbus_cast<QDBusObjectPath>(reply->arguments().at(0));
        if (collection.path() == noPrompt || collection.path().isEmpty()) {
            co_return std::nullopt;
        }
        QDBusMessage lockedQuery = QDBusMessage::createMethodCall(
            serviceName, collection.path(), propertiesInterface, QStringLiteral("Get"));
        lockedQuery << collectionInterface << QStringLiteral("Locked");
        const std::optional<QDBusMessage> locked = co_await call(lockedQuery);
        if (!locked || locked->arguments().isEmpty()) {
            co_return std::nullopt;
        }
        if (qdbus_cast<QDBusVariant>(locked->arguments().at(0)).variant().toBool()) {
            const QList<QDBusObjectPath> asked{collection};
            const QList<QDBusObjectPath> unlocked = co_await unlock(asked);
            if (!unlocked.contains(collection)) {
                co_return std::nullopt;
            }
        }
        co_return collection;
    }

private:
    std::shared_ptr<KeychainJob> m_job;
    QDBusObjectPath m_session;
};

QString itemName(const QString &service, const QString &key)
{
    return service + u'\n' + key;
}

QCoro::Task<> runRead(std::shared_ptr<KeychainJob> job, SecretAttributes attributes)
{
    co_await KeychainQueue::instance().acquire();
    Conversation conversation(job);
    bool allUnlocked = false;
    const std::optional<QList<QDBusObjectPath>> items =
        co_await conversation.find(attributes, &allUnlocked);
    if (items && items->isEmpty()) {
        // Nothing stored (or nothing the user let this app see).
        job->succeeded = allUnlocked;
    } else if (items) {
        // (No co_await inside a conditional expression: the compiler in use destroys its
        // temporary twice.)
        const std::optional<QDBusObjectPath> session = co_await conversation.openSession();
        QDBusMessage message = QDBusMessage::createMethodCall(
            serviceName, items->first().path(), itemInterface, QStringLiteral("GetSecret"));
        message << QVariant::fromValue(session.value_or(QDBusObjectPath()));
        std::optional<QDBusMessage> reply;
        if (session) {
            reply = co_await conversation.call(message);
        }
        if (reply && !reply->arguments().isEmpty()) {
            const auto secret = qdbus_cast<SecretServiceSecret>(reply->arguments().at(0));
            job->data = secret.value;
            job->succeeded = true;
        }
        conversation.closeSession();
    }
    KeychainQueue::instance().release();
    job->setStage(KeychainJob::Stage::Done);
}

QCoro::Task<> runWrite(std::shared_ptr<KeychainJob> job, QString item, quint64 write,
                       SecretAttributes attributes, QString label, std::optional<QByteArray> data)
{
    co_await KeychainQueue::instance().acquire();
    Conversation conversation(job);
    KeychainQueue &queue = KeychainQueue::instance();
    const SecretAttributes search{
        {QStringLiteral("user"), attributes.value(QStringLiteral("user"))},
        {QStringLiteral("server"), attributes.value(QStringLiteral("server"))}};
    bool allUnlocked = false;
    std::optional<QDBusObjectPath> created;
    const bool overtaken = !queue.isLastWrite(item, write);
    if (overtaken) {
        // A later write of the same item was asked meanwhile: it says what the item holds.
        job->succeeded = true;
    } else if (data) {
        const std::optional<QDBusObjectPath> collection = co_await conversation.defaultCollection();
        std::optional<QDBusObjectPath> session;
        if (collection) {
            session = co_await conversation.openSession();
        }
        if (session && queue.isLastWrite(item, write)) {
            QVariantMap properties{
                {QStringLiteral("org.freedesktop.Secret.Item.Label"), label},
                {QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
                 QVariant::fromValue(attributes)},
            };
            const SecretServiceSecret secret{*session, {}, *data, QStringLiteral("text/plain")};
            QDBusMessage message = QDBusMessage::createMethodCall(
                serviceName, collection->path(), collectionInterface, QStringLiteral("CreateItem"));
            // In place: an item with the same attributes is replaced, not copied.
            message << properties << QVariant::fromValue(secret) << true;
            const std::optional<QDBusMessage> reply = co_await conversation.call(message);
            if (reply && reply->arguments().size() >= 2) {
                const auto path = qdbus_cast<QDBusObjectPath>(reply->arguments().at(0));
                const auto promptPath = qdbus_cast<QDBusObjectPath>(reply->arguments().at(1));
                if (path.path() != noPrompt) {
                    created = path;
                } else {
                    const std::optional<QVariant> result = co_await conversation.prompt(promptPath);
                    const auto made =
                        result ? qdbus_cast<QDBusObjectPath>(*result) : QDBusObjectPath();
                    if (!made.path().isEmpty() && made.path() != noPrompt) {
                        created = made;
                    }
                }
            }
        } else if (session) {
            job->succeeded = true;
        }
        conversation.closeSession();
        if (created) {
            job->succeeded = true;
            // Some keychains (KWallet) keep the label of the item they replace: an item an
            // earlier version saved gets the present label too.
            QDBusMessage get = QDBusMessage::createMethodCall(
                serviceName, created->path(), propertiesInterface, QStringLiteral("Get"));
            get << itemInterface << QStringLiteral("Label");
            const std::optional<QDBusMessage> shown = co_await conversation.call(get);
            if (shown && !shown->arguments().isEmpty() &&
                qdbus_cast<QDBusVariant>(shown->arguments().at(0)).variant().toString() != label) {
                QDBusMessage set = QDBusMessage::createMethodCall(
                    serviceName, created->path(), propertiesInterface, QStringLiteral("Set"));
                set << itemInterface << QStringLiteral("Label")
                    << QVariant::fromValue(QDBusVariant(label));
                (void)co_await conversation.call(set);
            }
        }
    }
    // Copies left by earlier versions (or in other collections) go; after a write the keychain
    // refused, so does the older record, so that none is read back as current.
    // Only an erase unlocks what it finds (which may ask the user): the others take what is
    // unlocked already.
    if (!overtaken && (!job->succeeded || created || !data)) {
        const std::optional<QList<QDBusObjectPath>> items =
            co_await conversation.find(search, &allUnlocked, !data);
        bool removedAll = items.has_value() && allUnlocked;
        if (items) {
            for (const QDBusObjectPath &found : *items) {
                if (!created || found != *created) {
                    const bool removed = co_await conversation.remove(found);
                    removedAll = removed && removedAll;
                }
            }
        }
        if (!data) {
            job->succeeded = removedAll;
        }
    }
    queue.release();
    job->setStage(KeychainJob::Stage::Done);
}

//! Waits for a job: true once it is done, false when the keychain's time ran out first. While it
//! waits on its user the time does not run out; it starts again once the user has answered.
QCoro::Task<bool> awaitJob(std::shared_ptr<KeychainJob> job, std::chrono::milliseconds limit,
                           std::function<void()> waiting)
{
    QDeadlineTimer deadline(limit);
    bool told = false;
    for (;;) {
        if (job->stage() == KeychainJob::Stage::Done) {
            co_return true;
        }
        if (deadline.hasExpired()) {
            if (job->stage() != KeychainJob::Stage::AskingPerson) {
                co_return false;
            }
            if (!std::exchange(told, true) && waiting) {
                waiting();
            }
            co_await qCoro(job.get(), &KeychainJob::changed);
            if (job->stage() != KeychainJob::Stage::AskingPerson) {
                deadline.setRemainingTime(limit);
            }
            continue;
        }
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline.remainingTimeAsDuration());
        co_await qCoro(job.get(), &KeychainJob::changed,
                       std::max(remaining, std::chrono::milliseconds(1)));
    }
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service, QString key)
    : m_service(std::move(service)), m_key(std::move(key))
{
    registerTypes();
}

std::unique_ptr<KeychainSecretStore> KeychainSecretStore::forSession()
{
    return std::make_unique<KeychainSecretStore>(Config::keychainService(), Config::sessionKey());
}

std::unique_ptr<KeychainSecretStore> KeychainSecretStore::forRevocation()
{
    return std::make_unique<KeychainSecretStore>(
        Config::keychainService(), Config::sessionKey() + QStringLiteral(" revocation"));
}

SecretAttributes KeychainSecretStore::searchAttributes(const QString &service, const QString &key)
{
    return {{QStringLiteral("user"), key}, {QStringLiteral("server"), service}};
}

QCoro::Task<std::optional<QByteArray>> KeychainSecretStore::read()
{
    // Nothing of this store is used after the first wait: it may be gone by then.
    const std::function<void()> waiting = m_waiting;
    const auto job = std::make_shared<KeychainJob>();
    (void)runRead(job, searchAttributes(m_service, m_key));
    if (!co_await awaitJob(job, m_jobTimeLimit, waiting) || !job->succeeded) {
        co_return std::nullopt;
    }
    co_return std::optional<QByteArray>(job->data);
}

QCoro::Task<bool> KeychainSecretStore::write(std::optional<QByteArray> data)
{
    const QString item = itemName(m_service, m_key);
    const quint64 write = KeychainQueue::instance().askWrite(item);
    // The attributes earlier versions wrote, so that their items are found and replaced.
    SecretAttributes attributes = searchAttributes(m_service, m_key);
    attributes.insert(QStringLiteral("type"), QStringLiteral("plaintext"));
    attributes.insert(QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain"));
    const QString label = m_label.isEmpty() ? m_service : m_label;
    const auto job = std::make_shared<KeychainJob>();
    (void)runWrite(job, item, write, attributes, label, std::move(data));
    if (!co_await awaitJob(job, m_jobTimeLimit, {})) {
        co_return false;
    }
    co_return job->succeeded;
}

#include "KeychainSecretStore.moc"
