// What the running instance offers on the session bus, and what hostile or careless callers get
// from it: only the documented methods of org.freedesktop.Application answer; Open with hundreds
// of addresses, a 1 MB address or addresses of other schemes does no harm (no crash, no browser
// opened, a pending browser sign-in untouched until its own valid callback arrives);
// ActivateAction with unknown names does nothing. The instance is wired to the browser sign-in
// as the application wires it (every opened address is offered to the sign-in). Calls come from
// a second connection to the private bus of with-session-bus.sh, as from another process.

#include "StandInBrowser.h"
#include "StoreRig.h"

#include "auth/AuthError.h"
#include "auth/OAuthFlow.h"
#include "service/Config.h"
#include "shell/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

const QString applicationInterface = u"org.freedesktop.Application"_s;

//! Another process's connection to the same bus.
QDBusConnection caller()
{
    static QDBusConnection connection = QDBusConnection::connectToBus(
        QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")), u"caller"_s);
    return connection;
}

//! Sends the call and waits for its answer from the event loop (the instance answers from it).
QDBusMessage call(const QString &interface, const QString &method, const QVariantList &arguments,
                  const QString &path = SingleInstance::objectPath(Config::appId()))
{
    QDBusMessage message = QDBusMessage::createMethodCall(Config::appId(), path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = caller().asyncCall(message, 30000);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 30000)) {
        return {};
    }
    return pending.reply();
}

} // namespace

class TestDBusSurface : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void onlyTheDocumentedMethods();
    void unknownCallsAreRefused_data();
    void unknownCallsAreRefused();
    void hostileOpenAndActions();
    void forgedCallbacks_data();
    void forgedCallbacks();

private:
    SingleInstance *m_instance = nullptr;
};

void TestDBusSurface::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run through with-session-bus.sh");
    QVERIFY(caller().isConnected());
    m_instance = new SingleInstance(Config::appId(), QDBusConnection::sessionBus(), this);
    QCOMPARE(m_instance->start({}), SingleInstance::Role::Primary);
}

void TestDBusSurface::onlyTheDocumentedMethods()
{
    const QDBusMessage reply = call(u"org.freedesktop.DBus.Introspectable"_s, u"Introspect"_s, {});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QString xml = reply.arguments().value(0).toString();

    static const QRegularExpression interfaces(uR"re(<interface name="([^"]+)")re"_s);
    QStringList names;
    for (auto match = interfaces.globalMatch(xml); match.hasNext();) {
        names << match.next().captured(1);
    }
    names.sort();
    QCOMPARE(names, (QStringList{
                        u"org.freedesktop.Application"_s, u"org.freedesktop.DBus.Introspectable"_s,
                        u"org.freedesktop.DBus.Peer"_s, u"org.freedesktop.DBus.Properties"_s}));

    const qsizetype start = xml.indexOf(uR"(<interface name="org.freedesktop.Application")"_s);
    const QString application = xml.mid(start, xml.indexOf(u"</interface>"_s, start) - start);
    static const QRegularExpression members(uR"re(<(method|signal|property) name="([^"]+)")re"_s);
    QStringList found;
    for (auto match = members.globalMatch(application); match.hasNext();) {
        const auto member = match.next();
        found << member.captured(1) + u' ' + member.captured(2);
    }
    found.sort();
    QCOMPARE(found,
             (QStringList{u"method Activate"_s, u"method ActivateAction"_s, u"method Open"_s}));
}

void TestDBusSurface::unknownCallsAreRefused_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("path");

    const QString path = SingleInstance::objectPath(Config::appId());
    QTest::newRow("unknown method") << applicationInterface << u"Quit"_s << QVariantList{} << path;
    QTest::newRow("unknown interface")
        << u"org.example.Shell"_s << u"Eval"_s << QVariantList{u"rm -rf ~"_s} << path;
    QTest::newRow("Open with the wrong arguments")
        << applicationInterface << u"Open"_s << QVariantList{42, u"x"_s} << path;
    QTest::newRow("a slot that is no D-Bus method")
        << applicationInterface << u"deleteLater"_s << QVariantList{} << path;
    QTest::newRow("another path") << applicationInterface << u"Activate"_s
                                  << QVariantList{QVariantMap()} << u"/org/example"_s;
}

void TestDBusSurface::unknownCallsAreRefused()
{
    QFETCH(QString, interface);
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, path);
    QSignalSpy activated(m_instance, &SingleInstance::activated);
    QSignalSpy opened(m_instance, &SingleInstance::openRequested);
    QSignalSpy actions(m_instance, &SingleInstance::actionRequested);

    const QDBusMessage reply = call(interface, method, arguments, path);
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QVERIFY2(reply.errorName().startsWith(u"org.freedesktop.DBus.Error."_s),
             qPrintable(reply.errorName()));
    QCOMPARE(activated.size(), 0);
    QCOMPARE(opened.size(), 0);
    QCOMPARE(actions.size(), 0);
    // Still there and answering.
    QCOMPARE(call(u"org.freedesktop.DBus.Peer"_s, u"Ping"_s, {}).type(),
             QDBusMessage::ReplyMessage);
}

void TestDBusSurface::hostileOpenAndActions()
{
    // A browser sign-in waits for its callback; the stand-in browser walks the hosted pages and
    // keeps the callback it reaches, to be handed in over the bus at the end.
    StoreRig rig(QDBusConnection(u"morvantide-no-bus"_s));
    QVERIFY(rig.loaded());
    StandInBrowser browser(&rig.network);
    QUrl callback;
    browser.setDeliver([&](const QUrl &url) { callback = url; });
    OAuthFlow flow(
        &rig.network, &browser, &rig.clock,
        OAuthFlow::Endpoints{rig.demo.baseUrl(), rig.demo.url(u"auth"_s), DemoService::clientId()});
    // As the application: every address opened is offered to the sign-in.
    connect(m_instance, &SingleInstance::openRequested, &flow, [&flow](const QList<QUrl> &urls) {
        for (const QUrl &url : urls) {
            flow.handleCallback(url);
        }
    });
    std::optional<Tokens> signedIn;
    QString failure;
    const auto signIn = [&]() -> QCoro::Task<> {
        try {
            signedIn = co_await flow.signIn(u"Google"_s);
        } catch (const AuthError &error) {
            failure = error.message();
        }
    };
    QCoro::Task<> running = signIn();
    QTRY_VERIFY_WITH_TIMEOUT(callback.isValid(), 10000);
    QVERIFY(flow.isPending());
    QCOMPARE(browser.opened().size(), 1);

    // Addresses that are no callback: ignored, whatever their number, size or scheme.
    QStringList hostile;
    for (int i = 0; i < 400; ++i) {
        hostile << u"https://example.com/%1"_s.arg(i) << u"file:///tmp/%1"_s.arg(i);
    }
    hostile << u"file:///etc/passwd"_s << u"javascript:alert(1)"_s << u"not a url at all"_s
            << QString() << u"https://example.com/?q="_s + QString(1024 * 1024, u'%')
            << QString(1024 * 1024, u'x');

    QSignalSpy activated(m_instance, &SingleInstance::activated);
    for (const QStringList &uris : {hostile, QStringList{hostile.last()}, QStringList{}}) {
        const QDBusMessage reply = call(applicationInterface, u"Open"_s, {uris, QVariantMap()});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    }
    for (const QString &name : {u"quit"_s, u"sign-out"_s, QString(), QString(65536, u'a')}) {
        const QDBusMessage reply = call(applicationInterface, u"ActivateAction"_s,
                                        {name, QVariantList{u"x"_s}, QVariantMap()});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    }
    QTest::qWait(200);
    QCOMPARE(failure, QString());
    QVERIFY(flow.isPending());
    QVERIFY(!signedIn);
    QCOMPARE(browser.opened().size(), 1); // no browser opened by any of it
    QCOMPARE(activated.size(), 0);

    // The real callback, first of its scheme among the junk, completes the sign-in; the
    // callbacks after it are not taken.
    QStringList withCallback = hostile.mid(0, 300);
    withCallback << callback.toString(QUrl::FullyEncoded)
                 << u"morvantide://auth/callback?code=other&state=other"_s;
    QCOMPARE(call(applicationInterface, u"Open"_s, {withCallback, QVariantMap()}).type(),
             QDBusMessage::ReplyMessage);
    QTRY_VERIFY_WITH_TIMEOUT(signedIn.has_value(), 10000);
    QCOMPARE(signedIn->email, std::optional<QString>(DemoService::demoEmail()));
    QVERIFY(!flow.isPending());
    QCOMPARE(rig.requests(u"auth/oauth2/token"_s).size(), 1);
}

void TestDBusSurface::forgedCallbacks_data()
{
    QTest::addColumn<QString>("forged"); // with STATE for the pending sign-in's state
    QTest::newRow("wrong state") << u"morvantide://auth/callback?code=stolen&state=forged"_s;
    QTest::newRow("no state") << u"morvantide://auth/callback?code=stolen"_s;
    QTest::newRow("right state, no code") << u"morvantide://auth/callback?state=STATE"_s;
    QTest::newRow("1 MB callback")
        << u"morvantide://auth/callback?state=forged&code="_s + QString(1024 * 1024, u'a');
}

void TestDBusSurface::forgedCallbacks()
{
    // A callback that is not the provider's ends a pending sign-in as failed (the flow takes
    // the first "morvantide" address it is offered), and no code goes to the token page.
    QFETCH(QString, forged);
    StoreRig rig(QDBusConnection(u"morvantide-no-bus"_s));
    QVERIFY(rig.loaded());
    StandInBrowser browser(&rig.network);
    browser.setWalks(false);
    OAuthFlow flow(
        &rig.network, &browser, &rig.clock,
        OAuthFlow::Endpoints{rig.demo.baseUrl(), rig.demo.url(u"auth"_s), DemoService::clientId()});
    const auto connection = connect(m_instance, &SingleInstance::openRequested, &flow,
                                    [&flow](const QList<QUrl> &urls) {
                                        for (const QUrl &url : urls) {
                                            flow.handleCallback(url);
                                        }
                                    });
    QString failure;
    bool done = false;
    const auto signIn = [&]() -> QCoro::Task<> {
        try {
            co_await flow.signIn(u"Google"_s);
        } catch (const AuthError &error) {
            failure = error.message();
        }
        done = true;
    };
    QCoro::Task<> running = signIn();
    QTRY_COMPARE(browser.opened().size(), 1);
    const QString state = QUrlQuery(browser.opened().first()).queryItemValue(u"state"_s);
    forged.replace(u"STATE"_s, state);

    QCOMPARE(call(applicationInterface, u"Open"_s, {QStringList{forged}, QVariantMap()}).type(),
             QDBusMessage::ReplyMessage);
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QCOMPARE(failure, u"Sign-in failed. Please try again."_s);
    QCOMPARE(rig.requests(u"auth/oauth2/token"_s).size(), 0);
    QCOMPARE(browser.opened().size(), 1);
    disconnect(connection);
}

QTEST_MAIN(TestDBusSurface)
#include "tst_dbus_surface.moc"
