/*
 * Checks command-line handling at two levels, both driven by tables. One test calls the parser
 * in-process and compares the fields it returns; the other starts the built program as a child
 * process and compares its exit code and its two output streams. A slot ending in _data fills a
 * table, and Qt Test then runs the slot of the same name once per row, fetching columns by name.
 * The process half needs a built binary and an environment variable naming its folder.
 */
#include "service/Config.h"
#include "shell/LaunchArguments.h"

#include <QProcess>
#include <QTest>

namespace {

// With the variable unset the path becomes "/bin/morvantide", so the test environment has to set
// it for the built program to be the one that runs.
QString appBinary()
{
    return qEnvironmentVariable("MORVANTIDE_TEST_BINARY_DIR") + QStringLiteral("/bin/morvantide");
}

const QString Callback = QStringLiteral("morvantide://auth?code=c&state=m.x");
// This and Toggle also serve as labels in the "switches" column: parse() turns the list back into
// two booleans with contains().
const QString AtLogin = QStringLiteral("--at-login");
const QString Toggle = QStringLiteral("--toggle");

} // namespace

// Lets Qt Test keep a Request in a table column and fetch it again. The macro has to stand outside
// any namespace and ahead of the first addColumn<Request>.
Q_DECLARE_METATYPE(LaunchArguments::Request)

//! The command line: how it is read, and what the built binary does with help, the version and
//! a wrong option.
class LaunchArgumentsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void binary_data();
    void binary();
};

void LaunchArgumentsTest::parse_data()
{
    using Request = LaunchArguments::Request;
    // Values streamed into a row fill the columns in the order they are added here, and their
    // types must match exactly, hence the typed empty lists and QString() in the rows.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Request>("request");
    // The switches that stand in the line: "--at-login", "--toggle".
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("mistake");
    const QString program = QStringLiteral("morvantide");
    const QUrl callback(Callback);
    // An address without "//" must be accepted too; toString() gives back the same text, so it can
    // serve as argument and as expected result.
    const QUrl other(QStringLiteral("morvantide:open"));

    QTest::newRow("plain") << QStringList{program} << Request::Run << QStringList{} << QList<QUrl>{}
                           << QString();
    QTest::newRow("at login") << QStringList{program, QStringLiteral("--at-login")} << Request::Run
                              << QStringList{AtLogin} << QList<QUrl>{} << QString();
    QTest::newRow("callback") << QStringList{program, Callback} << Request::Run << QStringList{}
                              << QList<QUrl>{callback} << QString();
    // "notes.txt" has no scheme, so it is dropped without becoming a mistake. The two addresses
    // keep their order, and a switch after them is still read.
    QTest::newRow("relative text is no address")
        << QStringList{program, QStringLiteral("notes.txt"), Callback, other.toString(),
                       QStringLiteral("--at-login")}
        << Request::Run << QStringList{AtLogin} << QList<QUrl>{callback, other} << QString();
    // Covers one and two dashes, a value in the next argument, no value, and a value after "=". If
    // "-style=fusion" also took the next argument, Callback would be missing from the urls.
    QTest::newRow("toolkit options are passed over")
        << QStringList{program,
                       QStringLiteral("-platform"),
                       QStringLiteral("xcb"),
                       QStringLiteral("--platformtheme"),
                       QStringLiteral("gtk3"),
                       QStringLiteral("-reverse"),
                       QStringLiteral("-style=fusion"),
                       Callback}
        << Request::Run << QStringList{} << QList<QUrl>{callback} << QString();
    // "x:1" would read as a URL with the scheme "x", so this row fails if the value is not skipped
    // along with its option; "xcb" or "gtk3" could not show that.
    QTest::newRow("a toolkit option's value is not an address")
        << QStringList{program, QStringLiteral("-display"), QStringLiteral("x:1")} << Request::Run
        << QStringList{} << QList<QUrl>{} << QString();
    QTest::newRow("help") << QStringList{program, QStringLiteral("--help")} << Request::Help
                          << QStringList{} << QList<QUrl>{} << QString();
    // Reading goes on after the help option, so the address behind it is still collected.
    QTest::newRow("short help") << QStringList{program, QStringLiteral("-h"), Callback}
                                << Request::Help << QStringList{} << QList<QUrl>{callback}
                                << QString();
    QTest::newRow("version") << QStringList{program, QStringLiteral("--version")}
                             << Request::Version << QStringList{} << QList<QUrl>{} << QString();
    QTest::newRow("the first of version and help")
        << QStringList{program, QStringLiteral("--version"), QStringLiteral("--help")}
        << Request::Version << QStringList{} << QList<QUrl>{} << QString();
    QTest::newRow("unknown long option")
        << QStringList{program, QStringLiteral("--verbose"), Callback} << Request::Mistake
        << QStringList{} << QList<QUrl>{} << QStringLiteral("unknown option '--verbose'");
    QTest::newRow("unknown short option")
        << QStringList{program, QStringLiteral("-x")} << Request::Mistake << QStringList{}
        << QList<QUrl>{} << QStringLiteral("unknown option '-x'");
    // The request cannot be settled at "--help": the rest of the line has to be read first, as a
    // wrong option there overrides it.
    QTest::newRow("a mistake beats help")
        << QStringList{program, QStringLiteral("--help"), QStringLiteral("--at-logn")}
        << Request::Mistake << QStringList{} << QList<QUrl>{}
        << QStringLiteral("unknown option '--at-logn'");
    QTest::newRow("a misspelt option is no toolkit option")
        << QStringList{program, QStringLiteral("-platfrom"), QStringLiteral("xcb")}
        << Request::Mistake << QStringList{} << QList<QUrl>{}
        << QStringLiteral("unknown option '-platfrom'");
    QTest::newRow("toggle") << QStringList{program, QStringLiteral("--toggle")} << Request::Run
                            << QStringList{Toggle} << QList<QUrl>{} << QString();
    QTest::newRow("toggle at login")
        << QStringList{program, QStringLiteral("--at-login"), QStringLiteral("--toggle")}
        << Request::Run << QStringList{AtLogin, Toggle} << QList<QUrl>{} << QString();
    // Behind "--" the text "--at-login" is neither a switch nor a mistake, only text without a
    // scheme, while an address still counts.
    QTest::newRow("no options after a double dash")
        << QStringList{program, QStringLiteral("--"), QStringLiteral("--at-login"), Callback}
        << Request::Run << QStringList{} << QList<QUrl>{callback} << QString();
}

void LaunchArgumentsTest::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(LaunchArguments::Request, request);
    QFETCH(QStringList, switches);
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, mistake);
    const LaunchArguments parsed = LaunchArguments::parse(arguments);
    QCOMPARE(parsed.request, request);
    QCOMPARE(parsed.mistake, mistake);
    // After a mistake the switches and addresses are left unchecked, so the empty lists in those
    // rows promise nothing about them.
    if (request != LaunchArguments::Request::Mistake) {
        QCOMPARE(parsed.atLogin, switches.contains(AtLogin));
        QCOMPARE(parsed.toggle, switches.contains(Toggle));
        QCOMPARE(parsed.urls, urls);
    }
}

void LaunchArgumentsTest::binary_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString version = QStringLiteral("morvantide ") + Config::version() + u'\n';
    // Only the first line of the help text; binary() recognises it by "Usage:" and compares it as
    // a prefix.
    const QString usage = QStringLiteral("Usage: morvantide [OPTION]... [morvantide:URL]\n");
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << version
                             << QString();
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << usage << QString();
    QTest::newRow("short help with an address")
        << QStringList{QStringLiteral("-h"), Callback} << 0 << usage << QString();
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("--bogus")} << 2 << QString()
        << QStringLiteral("morvantide: unknown option '--bogus'\n"
                          "Try 'morvantide --help' for more information.\n");
    // The address comes first here: having read a valid one must not keep the later wrong option
    // from ending the run with 2.
    QTest::newRow("unknown option beside an address")
        << QStringList{Callback, QStringLiteral("-q")} << 2 << QString()
        << QStringLiteral("morvantide: unknown option '-q'\n"
                          "Try 'morvantide --help' for more information.\n");
}

// The binary runs with the X11 platform, no display and no session bus: had it built the
// application object, the toolkit would abort for want of a display; so an answer proves that
// nothing was started.
void LaunchArgumentsTest::binary()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Set explicitly because an inherited value such as "offscreen" would let a graphical
    // application start without a display, and the test would prove nothing.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A dead address rather than a removed variable, since D-Bus libraries may look for a session
    // bus on their own when it is unset.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/morvantide-bus"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(appBinary(), arguments);
    QVERIFY(process.waitForStarted());
    // A program that stayed running instead of answering fails here after 20 seconds.
    QVERIFY(process.waitForFinished(20000));
    const QString standardOut = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString standardError = QString::fromLocal8Bit(process.readAllStandardError());
    // Checked ahead of the exit code, which means nothing after a crash; the child's error text
    // becomes the failure message.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, qPrintable(standardError));
    QCOMPARE(process.exitCode(), exitCode);
    // For help and version the expected text is empty, so even a stray warning fails the row.
    QCOMPARE(standardError, err);
    if (out.startsWith(QLatin1String("Usage:"))) {
        // The usage line first; the options and the address argument explained below it.
        QVERIFY2(standardOut.startsWith(out), qPrintable(standardOut));
        for (const QString &item :
             {QStringLiteral("--at-login"), QStringLiteral("-h, --help"),
              QStringLiteral("--version"), QStringLiteral("morvantide: URL")}) {
            QVERIFY2(standardOut.contains(item), qPrintable(item));
        }
    } else {
        QCOMPARE(standardOut, out);
    }
}

// Needs only a QCoreApplication, so the test itself runs without a display.
QTEST_GUILESS_MAIN(LaunchArgumentsTest)
#include "tst_launch_arguments.moc"
