// Secrets stay secret: a password sign-in through the sign-in form, a renewal, a sign-out and a
// browser sign-in, with debug logging on for every category (QT_LOGGING_RULES="*.debug=true")
// and every message captured. None of the password, the tokens, the code or its verifier may
// appear in the log, the settings file, any file under the throwaway HOME and XDG folders, the
// command line or environment of the browser opener the application starts, or an alert's text.
//
// The application opens the browser through QDesktopServices, which starts xdg-open. No browser
// can run here, so the xdg-open found first on PATH is a recording stand-in (written by this
// test) that writes down its arguments and environment; the stand-in browser then walks the
// same address over real HTTP. Runs on a private bus (with-session-bus.sh) with the real keyring
// and notification server.

#include "FaultRig.h"
#include "NotificationServerProbe.h"

#include "shell/DesktopBrowserOpener.h"
#include "views/SignInView.h"
#include "views/controls/Field.h"
#include "views/controls/FormButton.h"

#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QMutex logMutex;
QStringList captured;
QtMessageHandler previousHandler = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The demo service runs in this process, and its HTTP server logs the requests it receives,
    // headers and all, as a server may on its own side: that is not the application's log.
    if (context.category && QByteArray(context.category).startsWith("qt.httpserver")) {
        return;
    }
    {
        const QMutexLocker locker(&logMutex);
        captured.append(QString::fromLatin1(context.category ? context.category : "") + u' ' +
                        message);
    }
    if (type != QtDebugMsg && previousHandler) {
        previousHandler(type, context, message);
    }
}

//! The application's opener, whose launch is recorded, followed by the stand-in browser that
//! walks the hosted pages as the user would.
struct RecordedBrowser : BrowserOpener
{
    bool open(const QUrl &url) override
    {
        const bool opened = desktop.open(url);
        walker->open(url);
        return opened;
    }
    DesktopBrowserOpener desktop;
    StandInBrowser *walker = nullptr;
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

//! The places and texts that must not hold a secret, by name.
QList<QPair<QString, QByteArray>> whereSecretsMustNotBe(const QString &settingsPath,
                                                        const QString &openerLog,
                                                        const QStringList &alerts)
{
    QList<QPair<QString, QByteArray>> places;
    {
        const QMutexLocker locker(&logMutex);
        places.append({u"log output"_s, captured.join(u'\n').toUtf8()});
    }
    places.append({u"settings file"_s, readAll(settingsPath)});
    places.append({u"browser opener's arguments and environment"_s, readAll(openerLog)});
    places.append({u"alert texts"_s, alerts.join(u'\n').toUtf8()});
    for (const char *variable :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString root = qEnvironmentVariable(variable);
        if (root.isEmpty()) {
            continue;
        }
        QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::System,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            places.append({path, readAll(path)});
        }
    }
    return places;
}

//! Gives the keyring a moment to take the session's writes. Not checked: a keyring write was
//! seen never to be answered now and then, which the fault suite reports.
void settleWrites(FaultRig &rig)
{
    (void)QTest::qWaitFor([&] { return rig.session.isSaved(); }, 3000);
}

//! The first line of text that holds needle, for the failure message.
QString lineWith(const QByteArray &text, const QByteArray &needle)
{
    const qsizetype at = text.indexOf(needle);
    if (at < 0) {
        return {};
    }
    const qsizetype start = text.lastIndexOf('\n', at) + 1;
    const qsizetype end = text.indexOf('\n', at);
    return QString::fromUtf8(
        text.mid(start, std::min<qsizetype>(end < 0 ? text.size() : end - start, 300)));
}

} // namespace

class TestSecrets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void noSecretLeaks();
};

void TestSecrets::initTestCase()
{
    if (!NotificationServerProbe::serverExpected()) {
        QSKIP("needs the notification server of with-session-bus.sh (WITH_NOTIFICATIONS=1)");
    }
    QLoggingCategory::setFilterRules(u"*.debug=true"_s);
    previousHandler = qInstallMessageHandler(capture);
}

void TestSecrets::noSecretLeaks()
{
    QTemporaryDir bin;
    const QString openerLog = bin.filePath(u"xdg-open.log"_s);
    {
        QFile opener(bin.filePath(u"xdg-open"_s));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\n{ printf 'argv:'; printf ' %s' \"$@\"; printf '\\n';"
                     " env; cat /proc/$$/cmdline; } >> '" +
                     openerLog.toUtf8() + "'\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("PATH", bin.path().toUtf8() + ':' + qgetenv("PATH"));
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");

    StoreLaunch launch;
    launch.keyringKey = u"secrets"_s;
    auto *rig = new FaultRig(std::move(launch));
    QVERIFY(rig->loaded());
    rig->store.start();
    QStringList secrets;
    const auto keepTokens = [&] {
        if (const auto &tokens = rig->session.tokens()) {
            secrets << tokens->idToken << tokens->refreshToken;
            if (tokens->deviceKey) {
                secrets << *tokens->deviceKey;
            }
        }
    };

    // A password sign-in through the form, as the user types it.
    rig->store.setTab(FeedTab::following);
    QTRY_COMPARE(rig->view->content(), FeedView::Content::signIn);
    SignInView *form = rig->view->signInView();
    const QString password = IdentityProvider::demoPassword();
    secrets << password;
    QTest::keyClicks(form->emailField(), DemoService::demoEmail());
    QTest::keyClicks(form->passwordField(), password);
    form->signInButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(rig->session.isSignedIn(), 10000);
    settleWrites(*rig);
    keepTokens();
    QTRY_VERIFY_WITH_TIMEOUT(rig->store.followsKnown(), 10000);
    // The signed-in feed loaded first: stories in the list that replaces the form are not news,
    // and those added before it arrives would be part of it (slow on a busy machine).
    QTRY_VERIFY_WITH_TIMEOUT(
        rig->polled() && !rig->store.loading() && !rig->store.items().isEmpty(), 10000);

    // New stories about followed companies: alerts.
    NotificationServerProbe probe;
    probe.closeAll();
    rig->demo.service().addStories(6);
    QVERIFY(rig->pass());
    QTRY_VERIFY_WITH_TIMEOUT(probe.displayed() > 0, 10000);

    // A renewal.
    QVERIFY(QCoro::waitFor(rig->session.idToken(true)).has_value());
    keepTokens();
    settleWrites(*rig);
    QVERIFY(rig->pass());

    // Sign-out, then a browser sign-in through the application's opener.
    rig->session.signOut();
    rig->store.signedInChanged();
    settleWrites(*rig);

    RecordedBrowser browser;
    StandInBrowser walker(&rig->network);
    browser.walker = &walker;
    OAuthFlow flow(&rig->network, &browser, &rig->clock,
                   OAuthFlow::Endpoints{rig->demo.baseUrl(), rig->demo.url(u"auth"_s),
                                        DemoService::clientId()});
    walker.setDeliver([&flow](const QUrl &url) { flow.handleCallback(url); });
    rig->demo.service().clearRequests();
    rig->session.set(QCoro::waitFor(flow.signIn(u"Google"_s)));
    rig->store.signedInChanged();
    keepTokens();
    settleWrites(*rig);
    const QList<DemoRequest> exchanges = rig->requests(u"auth/oauth2/token"_s);
    QCOMPARE(exchanges.size(), 1);
    const QUrlQuery exchange(QString::fromUtf8(exchanges.first().body));
    const QString code = exchange.queryItemValue(u"code"_s, QUrl::FullyDecoded);
    const QString verifier = exchange.queryItemValue(u"code_verifier"_s, QUrl::FullyDecoded);
    QVERIFY(!code.isEmpty());
    QVERIFY(!verifier.isEmpty());
    secrets << code << verifier;
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(openerLog), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(readAll(openerLog).contains("argv:"), 10000);
    QVERIFY(readAll(openerLog).contains(walker.opened().first().toEncoded()));

    QStringList alerts;
    for (const NotificationServerProbe::Shown &shown : probe.closeAll()) {
        alerts << shown.summary << shown.body << shown.appName;
    }
    QVERIFY(!alerts.isEmpty());

    secrets.removeDuplicates();
    qInfo() << "secrets looked for:" << secrets.size();
    qInstallMessageHandler(previousHandler);
    {
        const QMutexLocker locker(&logMutex);
        qInfo() << "log lines captured:" << captured.size();
        QVERIFY(captured.size() > 0);
    }
    const auto places = whereSecretsMustNotBe(rig->settings.fileName(), openerLog, alerts);
    qInfo() << "places searched:" << places.size();
    for (const auto &[place, contents] : places) {
        for (const QString &secret : std::as_const(secrets)) {
            QVERIFY(!secret.isEmpty());
            const QByteArray raw = secret.toUtf8();
            const bool found = contents.contains(raw) ||
                               contents.contains(QUrl::toPercentEncoding(secret)) ||
                               contents.contains(raw.toBase64());
            QVERIFY2(!found, qPrintable(u"a secret (%1…) in %2: %3"_s.arg(
                                 secret.left(6), place, lineWith(contents, raw))));
        }
    }
}

QTEST_MAIN(TestSecrets)
#include "tst_secrets.moc"
