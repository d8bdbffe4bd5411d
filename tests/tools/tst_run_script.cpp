// The README's run command (scripts/run.sh) on a machine without a display, with what is already
// built: whether it starts the demo service, and what it says when it cannot.

#include "BuildTree.h"
#include "DemoService.h"
#include "LoopbackClient.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

bool answers(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

} // namespace

class TestRunScript : public QObject
{
    Q_OBJECT

public:
    enum class Before { Nothing, PortTaken, StateInUse };
    Q_ENUM(Before)

private Q_SLOTS:
    void start_data();
    void start();
};

void TestRunScript::start_data()
{
    QTest::addColumn<Before>("before");
    // What the script says when it stops ({port} and {state} stand for the ones it was given);
    // empty: it keeps running with its demo service.
    QTest::addColumn<QString>("refusal");
    QTest::newRow("free port") << Before::Nothing << QString();
    QTest::newRow("port taken by another demo service")
        << Before::PortTaken
        << u"Port {port} is taken, perhaps by the demo service of another run"_s;
    QTest::newRow("state folder in use by another demo service")
        << Before::StateInUse << u"Another demo service runs with the state folder {state}"_s;
}

void TestRunScript::start()
{
    QFETCH(Before, before);
    QFETCH(QString, refusal);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString state = scratch.filePath(u"demo-state"_s);
    quint16 port = freePort();

    // What was there first: a demo service on the port, or one that keeps the same state.
    DemoService other;
    QProcess otherProcess;
    if (before == Before::PortTaken) {
        QVERIFY(other.listen());
        port = other.port();
    } else if (before == Before::StateInUse) {
        otherProcess.setProcessChannelMode(QProcess::MergedChannels);
        otherProcess.start(buildDir() + u"/bin/morvantide-demo-service"_s,
                           {u"--port"_s, u"0"_s, u"--state"_s, state});
        QVERIFY(otherProcess.waitForStarted());
        QByteArray said;
        QTRY_VERIFY((said += otherProcess.readAll()).contains("listening on"));
    }

    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    environment.insert(u"MORVANTIDE_RUN_SETUP"_s, u"0"_s);
    environment.insert(u"MORVANTIDE_BUILD_DIR"_s, buildDir());
    environment.insert(u"MORVANTIDE_DEMO_PORT"_s, QString::number(port));
    environment.insert(u"MORVANTIDE_DEMO_STATE"_s, state);
    script.setProcessEnvironment(environment);
    script.start(u"bash"_s,
                 {qEnvironmentVariable("MORVANTIDE_TEST_SOURCE_DIR") + u"/scripts/run.sh"_s});
    QVERIFY(script.waitForStarted());

    if (refusal.isEmpty()) {
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT(
            (said += script.readAllStandardOutput()).contains("No display to show the app on"),
            15000);
        LoopbackClient client;
        const QUrl quotes(u"http://127.0.0.1:%1/api/quotes?tickers=ACME"_s.arg(port));
        QCOMPARE(client.get(quotes).status, 200);
        // Stopping the script stops its demo service.
        script.terminate();
        QVERIFY(script.waitForFinished(10000));
        QTRY_VERIFY(!answers(port));
        return;
    }

    QVERIFY(script.waitForFinished(15000));
    QCOMPARE(script.exitStatus(), QProcess::NormalExit);
    QCOMPARE(script.exitCode(), 1);
    const QString out = QString::fromUtf8(script.readAllStandardOutput());
    const QString err = QString::fromUtf8(script.readAllStandardError());
    refusal.replace(u"{port}"_s, QString::number(port)).replace(u"{state}"_s, state);
    QVERIFY2(err.contains(refusal), qPrintable(err));
    QVERIFY2(err.contains(u"could not start, so the app was not started"_s), qPrintable(err));
    QVERIFY2(!out.contains(u"starting against the demo service"_s), qPrintable(out));
    QVERIFY2(!out.contains(u"Demo service:"_s), qPrintable(out));
    // What was there goes on undisturbed.
    if (before == Before::StateInUse) {
        QCOMPARE(otherProcess.state(), QProcess::Running);
        otherProcess.terminate();
        QVERIFY(otherProcess.waitForFinished(10000));
    }
}

QTEST_MAIN(TestRunScript)
#include "tst_run_script.moc"
