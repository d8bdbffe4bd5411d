#include "PortalHotkey.h"

#include "service/Clock.h"
#include "service/Config.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <memory>

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString ShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString SessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// Long enough for the bus to start the portal on first use, as it does at login.
constexpr int OfferTimeoutMs = 15000;

//! One entry of the portal's shortcut lists, a(sa{sv}): the id and its properties.
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

//! A request handle's last element: unique within this process, letters, digits and '_'.
QString newToken()
{
    static int count = 0;
    return QStringLiteral("morvantide_%1_%2")
        .arg(++count)
        .arg(QRandomGenerator::global()->generate());
}

//! Whether a method's reply names a request object at which an answer can come: every portal
//! makes its request handles under this path.
bool isRequestHandle(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<QDBusObjectPath>() &&
           value.value<QDBusObjectPath>().path().startsWith(PortalPath +
                                                            QStringLiteral("/request/"));
}

QString objectPath(const QVariant &value)
{
    // The portal reports a session handle as a string; accept an object path as well.
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

} // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace {

QVariantList sessionOptions(const QString &token)
{
    return {QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), newToken()}}};
}

//! BindShortcuts(session, shortcuts, parent window, options) for our one shortcut.
QVariantList bindingArguments(const QDBusObjectPath &session, const QString &token)
{
    const QList<PortalShortcut> shortcuts{
        {PortalHotkey::shortcutId(),
         {{QStringLiteral("description"), PortalHotkey::shortcutDescription()},
          {QStringLiteral("preferred_trigger"), PortalHotkey::preferredTrigger()}}}};
    // No parent window: the binding happens at launch, before any window of ours shows.
    return {QVariant::fromValue(session), QVariant::fromValue(shortcuts), QString(),
            QVariantMap{{QStringLiteral("handle_token"), token}}};
}

} // namespace

//! Waits for the Response signal of one portal request. It listens before the request is sent,
//! at the handle the portal will use, since the portal may answer before its reply arrives. A
//! portal that leaves the bus answers as failed.
class PortalResponse : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        uint code;
        QVariantMap results;
    };

    PortalResponse(QDBusConnection bus, const QString &path) : m_bus(std::move(bus))
    {
        listen(path);
        auto *watcher = new QDBusServiceWatcher(PortalService, m_bus,
                                                QDBusServiceWatcher::WatchForUnregistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
                [this] { answer(2, {}); });
    }

    ~PortalResponse() override { stopListening(); }

    //! The handle the portal actually gave, which older portals choose themselves.
    void follow(const QString &path)
    {
        if (!m_answer && path != m_path) {
            stopListening();
            listen(path);
        }
    }

    const std::optional<Answer> &received() const { return m_answer; }

    //! Without an answer by then, the request counts as ended by the portal.
    void expireAfter(Clock &clock, std::chrono::milliseconds wait)
    {
        [](QPointer<PortalResponse> self, Clock *clock,
           std::chrono::milliseconds wait) -> QCoro::Task<> {
            co_await clock->sleep(wait);
            if (self) {
                self->answer(2, {});
            }
        }(this, &clock, wait);
    }

Q_SIGNALS:
    void answered();

private Q_SLOTS:
    void handleResponse(const QDBusMessage &message)
    {
        const QVariantList arguments = message.arguments();
        answer(arguments.value(0).toUInt(), qdbus_cast<QVariantMap>(arguments.value(1)));
    }

private:
    void listen(const QString &path)
    {
        m_path = path;
        m_bus.connect(PortalService, path, RequestInterface, QStringLiteral("Response"), this,
                      SLOT(handleResponse(QDBusMessage)));
    }

    void stopListening()
    {
        m_bus.disconnect(PortalService, m_path, RequestInterface, QStringLiteral("Response"), this,
                         SLOT(handleResponse(QDBusMessage)));
    }

    void answer(uint code, const QVariantMap &results)
    {
        if (m_answer) {
            return;
        }
        m_answer = Answer{code, results};
        Q_EMIT answered();
    }

    QDBusConnection m_bus;
    QString m_path;
    std::optional<Answer> m_answer;
};

QString PortalHotkey::shortcutId()
{
    return QStringLiteral("open-feed");
}

QString PortalHotkey::shortcutDescription()
{
    return QStringLiteral("Open or close the Morvantide feed");
}

QString PortalHotkey::preferredTrigger()
{
    return QStringLiteral("CTRL+ALT+space");
}

PortalHotkey::PortalHotkey(QDBusConnection bus, Clock &clock, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_clock(&clock)
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    auto *watcher = new QDBusServiceWatcher(PortalService, m_bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &PortalHotkey::handlePortalOwnerChanged);
}

PortalHotkey::~PortalHotkey()
{
    closeSession();
}

QCoro::Task<bool> PortalHotkey::isOffered(QDBusConnection bus)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        PortalService, PortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << ShortcutsInterface << QStringLiteral("version");
    const QDBusMessage reply = co_await bus.asyncCall(get, OfferTimeoutMs);
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

bool PortalHotkey::registerAction(Action action)
{
    m_action = std::move(action);
    if (m_state == State::Idle) {
        startBinding();
    }
    return m_state != State::Refused;
}

void PortalHotkey::startBinding()
{
    m_state = State::Binding;
    const int generation = ++m_generation;
    QCoro::connect(bind(generation), this,
                   [this, generation](bool ok) { finishBinding(generation, ok); });
}

void PortalHotkey::unregister()
{
    m_action = nullptr;
    if (m_state == State::Binding || m_state == State::Bound) {
        ++m_generation;
        m_state = State::Idle;
    }
    closeSession();
}

QString PortalHotkey::requestPath(const QString &token) const
{
    // The portal's rule: the caller's unique name without the colon, dots made underscores.
    QString sender = m_bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    return PortalPath + QStringLiteral("/request/") + sender + u'/' + token;
}

QCoro::Task<std::optional<PortalHotkey::Answer>>
PortalHotkey::request(const QString &method, QVariantList arguments, const QString &token,
                      std::chrono::milliseconds wait)
{
    QPointer<PortalHotkey> self(this);
    QDBusConnection bus = m_bus;
    // Owned by this call, so that it lives as long as the wait even when the hotkey goes.
    const auto response = std::make_unique<PortalResponse>(bus, requestPath(token));
    QDBusMessage call =
        QDBusMessage::createMethodCall(PortalService, PortalPath, ShortcutsInterface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = co_await bus.asyncCall(call);
    if (!self || reply.type() != QDBusMessage::ReplyMessage) {
        co_return std::nullopt;
    }
    const QVariant handle = reply.arguments().value(0);
    if (!isRequestHandle(handle)) {
        // No answer could ever come through it: a failure, not a wait for good.
        co_return std::nullopt;
    }
    response->follow(handle.value<QDBusObjectPath>().path());
    if (!response->received()) {
        // Bounded, and long enough for the user's choice where the desktop asks for one: a
        // portal that never answers must not leave the hotkey undecided for the whole run.
        response->expireAfter(*m_clock, wait);
        co_await qCoro(response.get(), &PortalResponse::answered);
    }
    if (!self) {
        co_return std::nullopt;
    }
    co_return Answer{response->received()->code, response->received()->results};
}

QCoro::Task<bool> PortalHotkey::bind(int generation)
{
    QPointer<PortalHotkey> self(this);
    QDBusConnection bus = m_bus;
    // A program that no sandbox names tells newer portals its app id, under which the desktop
    // keeps the shortcut; older portals lack the call, and a refusal changes nothing.
    QDBusMessage registration = QDBusMessage::createMethodCall(
        PortalService, PortalPath, QStringLiteral("org.freedesktop.host.portal.Registry"),
        QStringLiteral("Register"));
    registration << Config::appId() << QVariantMap();
    co_await bus.asyncCall(registration, OfferTimeoutMs);
    if (!self || generation != m_generation) {
        co_return false;
    }
    // The arguments are built outside the co_await expressions: g++ 12 cannot keep an
    // initializer list's array in a coroutine frame.
    const QString createToken = newToken();
    const QVariantList createArguments = sessionOptions(createToken);
    const auto created = co_await request(QStringLiteral("CreateSession"), createArguments,
                                          createToken, sessionWait);
    const QString session =
        created && created->code == 0
            ? objectPath(created->results.value(QStringLiteral("session_handle")))
            : QString();
    if (!self || generation != m_generation) {
        // Given back while the session was being created.
        if (!session.isEmpty()) {
            bus.send(QDBusMessage::createMethodCall(PortalService, session, SessionInterface,
                                                    QStringLiteral("Close")));
        }
        co_return false;
    }
    if (session.isEmpty()) {
        co_return false;
    }
    m_session = QDBusObjectPath(session);
    // Presses may follow the binding at once: listen before binding.
    bus.connect(PortalService, PortalPath, ShortcutsInterface, QStringLiteral("Activated"), this,
                SLOT(handleActivated(QDBusMessage)));
    bus.connect(PortalService, PortalPath, ShortcutsInterface, QStringLiteral("ShortcutsChanged"),
                this, SLOT(handleShortcutsChanged(QDBusMessage)));

    const QString bindToken = newToken();
    const QVariantList bindArguments = bindingArguments(m_session, bindToken);
    const auto answer =
        co_await request(QStringLiteral("BindShortcuts"), bindArguments, bindToken, choiceWait);
    if (!self || generation != m_generation) {
        co_return false;
    }
    if (!answer || answer->code != 0) {
        // 1: the user declined; 2: the desktop ended it otherwise.
        closeSession();
        co_return false;
    }
    const auto listed = answer->results.constFind(QStringLiteral("shortcuts"));
    if (listed != answer->results.constEnd() && !setTrigger(*listed)) {
        // The desktop lists what it bound, and ours is not among them.
        closeSession();
        co_return false;
    }
    co_return true;
}

bool PortalHotkey::setTrigger(const QVariant &shortcuts)
{
    const auto list = qdbus_cast<QList<PortalShortcut>>(shortcuts);
    for (const PortalShortcut &shortcut : list) {
        if (shortcut.id != shortcutId()) {
            continue;
        }
        const QString trigger =
            shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        if (trigger != m_trigger) {
            m_trigger = trigger;
            Q_EMIT triggerChanged(m_trigger);
        }
        return true;
    }
    return false;
}

void PortalHotkey::finishBinding(int generation, bool ok)
{
    if (generation != m_generation) {
        return;
    }
    m_state = ok ? State::Bound : State::Refused;
    if (ok) {
        Q_EMIT bound();
    } else {
        m_action = nullptr;
        Q_EMIT refused();
    }
}

void PortalHotkey::closeSession()
{
    if (m_session.path().isEmpty()) {
        return;
    }
    m_bus.send(QDBusMessage::createMethodCall(PortalService, m_session.path(), SessionInterface,
                                              QStringLiteral("Close")));
    forgetSession();
}

void PortalHotkey::forgetSession()
{
    m_bus.disconnect(PortalService, PortalPath, ShortcutsInterface, QStringLiteral("Activated"),
                     this, SLOT(handleActivated(QDBusMessage)));
    m_bus.disconnect(PortalService, PortalPath, ShortcutsInterface,
                     QStringLiteral("ShortcutsChanged"), this,
                     SLOT(handleShortcutsChanged(QDBusMessage)));
    m_session = QDBusObjectPath();
}

void PortalHotkey::handlePortalOwnerChanged(const QString &service, const QString &oldOwner,
                                            const QString &newOwner)
{
    Q_UNUSED(service)
    // A binding under way fails through its requests when the portal leaves; only a bound
    // shortcut is followed to the next portal.
    if (m_state != State::Bound) {
        return;
    }
    if (!oldOwner.isEmpty()) {
        // The session ended with the portal that made it: nothing to close.
        forgetSession();
    }
    if (!newOwner.isEmpty()) {
        startBinding();
    }
}

void PortalHotkey::handleActivated(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (m_state != State::Bound || arguments.size() < 2 ||
        arguments.at(0).value<QDBusObjectPath>() != m_session ||
        arguments.at(1).toString() != shortcutId()) {
        return;
    }
    // Run after the signal's delivery has returned, from the event loop, as every press does.
    QMetaObject::invokeMethod(this, &PortalHotkey::handlePress, Qt::QueuedConnection);
}

void PortalHotkey::handleShortcutsChanged(const QDBusMessage &message)
{
    // The user changed the trigger in the desktop's settings.
    const QVariantList arguments = message.arguments();
    if (arguments.size() >= 2 && arguments.at(0).value<QDBusObjectPath>() == m_session) {
        setTrigger(arguments.at(1));
    }
}

void PortalHotkey::handlePress()
{
    if (m_action) {
        // A copy: the action may replace or clear itself.
        const Action action = m_action;
        action();
    }
}

bool PortalHotkey::isPreferredTrigger(const QString &description)
{
    QString text = description.toLower();
    text.replace(QStringLiteral("⌃"), QStringLiteral("+ctrl+"));
    text.replace(QStringLiteral("⌥"), QStringLiteral("+alt+"));
    static const QRegularExpression separators(QStringLiteral("[+<>\\s-]+"));
    QSet<QString> keys;
    for (const QString &part : text.split(separators, Qt::SkipEmptyParts)) {
        if (part == QLatin1String("ctrl") || part == QLatin1String("control") ||
            part == QLatin1String("primary")) {
            keys.insert(QStringLiteral("ctrl"));
        } else if (part == QLatin1String("alt") || part == QLatin1String("mod1") ||
                   part == QLatin1String("option")) {
            keys.insert(QStringLiteral("alt"));
        } else {
            keys.insert(part);
        }
    }
    return keys ==
           QSet<QString>{QStringLiteral("ctrl"), QStringLiteral("alt"), QStringLiteral("space")};
}

#include "PortalHotkey.moc"
