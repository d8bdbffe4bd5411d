// What a blind user hears of the application, from the screen reader itself: Orca, as Debian
// ships it, runs on the private session bus and its accessibility bus and speaks through
// speech-dispatcher, whose output module here writes each utterance to a file instead of a
// sound card. The application runs as it is wired, on a private X display with a window
// manager and a tray; the keys are the X server's, typed with xdotool. Each step of the table
// says what must be heard after it, and what must not be.

#include "ViewTesting.h"

#include "feed/FeedStore.h"
#include "feed/Prefs.h"
#include "service/Config.h"
#include "shell/ApplicationDelegate.h"
#include "shell/SingleInstance.h"
#include "shell/panel/OverlayController.h"
#include "shell/panel/OverlayPanel.h"
#include "shell/tray/StatusController.h"
#include "shell/tray/TrayPopup.h"
#include "views/FeedView.h"
#include "views/SignInView.h"
#include "views/look/AccessibleRoles.h"
#include "views/story/RowBase.h"
#include "views/story/StoryList.h"
#include "views/text/Paragraph.h"

#include "DemoService.h"
#include "IdentityProvider.h"
#include "LaunchWelcomed.h"
#include "PointAtDemo.h"
#include "Spin.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

//! How often a wait here looks again, in ms: the heard file is read each time.
constexpr int lookEvery = 10;

bool xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(u"xdotool"_s, arguments);
    if (!tool.waitForStarted(5000)) {
        return false;
    }
    // The application answers the screen reader meanwhile.
    spinUntil([&] { return tool.state() == QProcess::NotRunning; }, 20000, lookEvery);
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

//! What is compared: lower case, letters and digits in words, one space between them (the
//! speech module splits a message at its sentences).
QString plain(const QString &text)
{
    static const QRegularExpression gaps(u"[^\\p{L}\\p{N}]+"_s);
    return text.toLower().replace(gaps, u" "_s).trimmed();
}

//! The screen reader and its speech: speech-dispatcher with an output module that writes
//! every utterance to a file, and Orca speaking through it.
class ScreenReader
{
public:
    ~ScreenReader() { stop(); }

    bool start(const QString &folder)
    {
        m_heardFile = folder + u"/heard.txt"_s;
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        const QString home = qEnvironmentVariable("HOME");
        if (config.isEmpty() || home.isEmpty() ||
            !QDir().mkpath(config + u"/speech-dispatcher/modules"_s)) {
            return false;
        }
        // No sound card here: the audio goes to libao's null driver, the words to the file.
        if (!write(home + u"/.libao"_s, "default_driver=null\n") ||
            !write(config + u"/speech-dispatcher/speechd.conf"_s,
                   "AudioOutputMethod \"libao\"\n"
                   "LogLevel 3\n"
                   "LogDir \"" +
                       folder.toUtf8() +
                       "\"\n"
                       "AddModule \"heard\" \"sd_generic\" \"heard.conf\"\n"
                       "DefaultModule heard\n"
                       "Include \"/etc/speech-dispatcher/clients/*.conf\"\n") ||
            !write(config + u"/speech-dispatcher/modules/heard.conf"_s,
                   "GenericExecuteSynth \"printf '%s\\\\n' \\'$DATA\\' >> " + m_heardFile.toUtf8() +
                       "\"\n"
                       "AddVoice \"en\" \"male1\" \"heard\"\n"
                       "GenericLanguage \"en\" \"en\" \"utf-8\"\n")) {
            return false;
        }
        QFile::remove(m_heardFile);
        // Started here, in the foreground, so that it ends with the test; Orca finds its socket
        // in the runtime folder.
        m_speech.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_speech.setProcessEnvironment(english());
        m_speech.start(u"speech-dispatcher"_s, {u"--run-single"_s, u"--timeout"_s, u"0"_s});
        if (!m_speech.waitForStarted(5000)) {
            return false;
        }
        const QString socket =
            qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/speech-dispatcher/speechd.sock"_s;
        if (!spinUntil([&] { return QFile::exists(socket); }, 10000, lookEvery)) {
            return false;
        }
        QStringList arguments{u"--replace"_s};
        if (qEnvironmentVariableIsSet("MORVANTIDE_ORCA_DEBUG")) {
            arguments << u"--debug-file=%1/orca-debug.txt"_s.arg(folder);
        }
        m_orca.setProcessEnvironment(english());
        m_orca.setProcessChannelMode(QProcess::MergedChannels);
        m_orca.setStandardOutputFile(folder + u"/orca.log"_s);
        m_orca.start(u"orca"_s, arguments);
        if (!m_orca.waitForStarted(5000)) {
            return false;
        }
        // Orca says so once it runs.
        return spinUntil([&] { return plain(heard()).contains(u"screen reader on"_s); }, 30000,
                         lookEvery);
    }

    void stop()
    {
        for (QProcess *process : {&m_orca, &m_speech}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000)) {
                    process->kill();
                    process->waitForFinished(3000);
                }
            }
        }
    }

    //! Everything heard so far, one utterance a line.
    QString heard() const
    {
        QFile file(m_heardFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    //! The steps are written in English: the screen reader speaks it, whatever the locale the
    //! suite runs in (its own words are translated, "check box" and all).
    static QProcessEnvironment english()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
        environment.insert(u"LANG"_s, u"C.UTF-8"_s);
        environment.insert(u"LANGUAGE"_s, u"en"_s);
        return environment;
    }

    static bool write(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(text) == text.size();
    }

    QString m_heardFile;
    QProcess m_speech;
    QProcess m_orca;
};

} // namespace

class ScreenReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void steps_data();
    void steps();
    void cleanupTestCase();

private:
    TrayPopup *popup() const { return m_delegate->status()->popup(); }
    //! The text a placeholder of a step stands for, read from the application now.
    QString resolve(const QString &text) const;
    bool act(const QString &action);

    DemoService m_demo;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<ApplicationDelegate> m_delegate;
    ScreenReader m_reader;
    QString m_folder;
};

void ScreenReaderTest::initTestCase()
{
    launchWelcomed(m_demo, m_instance, m_delegate);
    if (QTest::currentTestFailed()) {
        return;
    }
    m_delegate->store().setTab(FeedTab::everything);
    QTRY_VERIFY_WITH_TIMEOUT(!m_delegate->store().loading(), 20000);
    // Heard into this run's own folder (another run may speak at the same time); left in the
    // build tree at the end, to be read when a step fails.
    m_folder = qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/screen-reader"_s;
    QVERIFY(QDir().mkpath(m_folder));
    QVERIFY2(m_reader.start(m_folder), "Orca speaks through speech-dispatcher");
    QVERIFY2(QAccessible::isActive(), "the screen reader turned accessibility on");
}

void ScreenReaderTest::cleanupTestCase()
{
    m_reader.stop();
    const QString kept = qEnvironmentVariable("MORVANTIDE_TEST_BINARY_DIR") + u"/screen-reader"_s;
    QDir().mkpath(kept);
    for (const QString &name : QDir(m_folder).entryList(QDir::Files)) {
        QFile::remove(kept + u'/' + name);
        QFile::copy(m_folder + u'/' + name, kept + u'/' + name);
    }
}

void ScreenReaderTest::steps_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("heard");
    QTest::addColumn<QStringList>("unheard");
    // An action is keys to press ("keys:…"), text to type ("type:…"), or new stories from the
    // service ("stories:N"), several separated by "|". What is heard may name the application's
    // own texts: {story:N} the title of the popup's Nth story, {panel:last} that of the floating
    // feed's last, {error} the sign-in form's error. "letters:…" among what must not be heard is
    // every character of the text, each said alone, and the text itself.
    const QString wrongPassword = u"Xq7zWv9k"_s;
    // (Orca says the window's name first, "Morvantide frame", but the focus's reading may cut
    // it short.)
    QTest::newRow("the hotkey opens the feed on its top story")
        << u"keys:ctrl+alt+space"_s << QStringList{u"{story:0}"_s} << QStringList{};
    QTest::newRow("Down reads the next story")
        << u"keys:Down"_s << QStringList{u"{story:1}"_s} << QStringList{};
    QTest::newRow("and the one after")
        << u"keys:Down"_s << QStringList{u"{story:2}"_s} << QStringList{};
    QTest::newRow("Shift+Tab reaches the chosen feed")
        << u"keys:shift+Tab"_s << QStringList{u"Everything, selected page tab"_s} << QStringList{};
    QTest::newRow("Right reaches another, not chosen")
        << u"keys:Right"_s << QStringList{u"Press releases page tab"_s}
        << QStringList{u"Press releases, selected"_s};
    QTest::newRow("Return chooses it and says so")
        << u"keys:Return"_s << QStringList{u"Press releases chosen"_s} << QStringList{};
    QTest::newRow("Shift+Tab reaches the settings button")
        << u"keys:shift+Tab"_s << QStringList{u"More push button"_s} << QStringList{};
    QTest::newRow("the menu opens on its first switch, on")
        << u"keys:Return"_s << QStringList{u"Alert me about my stocks check box checked"_s}
        << QStringList{u"not checked"_s};
    QTest::newRow("the next switch, off")
        << u"keys:Down"_s << QStringList{u"Open when my computer starts check box not checked"_s}
        << QStringList{};
    QTest::newRow("and the next") << u"keys:Down"_s
                                  << QStringList{u"Show the floating feed check box not checked"_s}
                                  << QStringList{};
    QTest::newRow("Escape closes the menu")
        << u"keys:Escape"_s << QStringList{u"More"_s} << QStringList{};
    QTest::newRow("My stocks chosen from the feeds")
        << u"keys:Tab|keys:Home|keys:Return"_s << QStringList{u"My stocks chosen"_s}
        << QStringList{};
    QTest::newRow("the first Tab into the empty e-mail field speaks")
        << u"keys:Tab|keys:Tab|keys:Tab"_s << QStringList{u"Email text"_s} << QStringList{};
    QTest::newRow("a filled e-mail field is read whole")
        << u"type:demo@morvantide.test|keys:shift+Tab|keys:Tab"_s
        << QStringList{u"Email text demo@morvantide.test"_s} << QStringList{};
    QTest::newRow("the password field")
        << u"keys:Tab"_s << QStringList{u"Password password text"_s} << QStringList{};
    QTest::newRow("a wrong password typed: none of its letters")
        << u"type:"_s + wrongPassword << QStringList{}
        << QStringList{u"letters:"_s + wrongPassword};
    QTest::newRow("its error is spoken as it shows")
        << u"keys:Return"_s << QStringList{u"{error}"_s}
        << QStringList{u"letters:"_s + wrongPassword};
    QTest::newRow("a right sign-in is announced")
        << u"keys:ctrl+a|keys:BackSpace|type:"_s + IdentityProvider::demoPassword() +
               u"|keys:Return"_s
        << QStringList{u"Signed in"_s}
        << QStringList{u"letters:"_s + IdentityProvider::demoPassword()};
    QTest::newRow("the hotkey closes the feed")
        << u"keys:ctrl+alt+space"_s << QStringList{} << QStringList{};
    QTest::newRow("and opens it again on its top story")
        << u"keys:ctrl+alt+space"_s << QStringList{u"{story:0}"_s} << QStringList{};
    QTest::newRow("Shift+Tab reaches the chosen feed again")
        << u"keys:shift+Tab"_s << QStringList{u"My stocks, selected page tab"_s} << QStringList{};
    QTest::newRow("Everything chosen")
        << u"keys:Right|keys:Return"_s << QStringList{u"Everything chosen"_s} << QStringList{};
    QTest::newRow("Shift+Tab twice reaches the pin")
        << u"keys:shift+Tab|keys:shift+Tab"_s
        << QStringList{u"Float the feed over your other windows push button"_s} << QStringList{};
    QTest::newRow("the floating feed reached by keyboard")
        << u"keys:Return"_s << QStringList{u"Morvantide floating feed"_s, u"{panel:0}"_s}
        << QStringList{};
    QTest::newRow("End reaches the last story")
        << u"keys:End"_s << QStringList{u"{panel:last}"_s} << QStringList{};
    QTest::newRow("a story arrives while the last story has the focus")
        << u"stories:2"_s << QStringList{u"{panel:last}"_s} << QStringList{};
}

QString ScreenReaderTest::resolve(const QString &text) const
{
    static const QRegularExpression placeholder(u"\\{(story|panel|error)(?::(\\w+))?\\}"_s);
    QString resolved = text;
    QRegularExpressionMatch match;
    while ((match = placeholder.match(resolved)).hasMatch()) {
        QString value;
        const QString kind = match.captured(1);
        if (kind == u"error"_s) {
            SignInView *form = popup()->view()->signInView();
            value = form && form->errorLabel()->isVisible() ? form->errorLabel()->text()
                                                            : u"(no error shows)"_s;
        } else {
            FeedView *view =
                kind == u"story"_s ? popup()->view() : m_delegate->overlay().feedView();
            const StoryList *list = view ? view->storyList() : nullptr;
            const QList<RowBase *> rows = list ? list->rows() : QList<RowBase *>();
            const RowBase *row = match.captured(2) == u"last"_s
                                     ? (rows.isEmpty() ? nullptr : rows.constLast())
                                     : rows.value(match.captured(2).toInt());
            value = row ? row->item().title : u"(no such story)"_s;
        }
        resolved.replace(match.capturedStart(), match.capturedLength(), value);
    }
    return resolved;
}

bool ScreenReaderTest::act(const QString &action)
{
    for (const QString &part : action.split(u'|')) {
        const QString what = part.section(u':', 0, 0);
        const QString with = part.section(u':', 1);
        bool done = false;
        if (what == u"keys"_s) {
            done = xdotool({u"key"_s, u"--clearmodifiers"_s, with});
        } else if (what == u"type"_s) {
            done = xdotool({u"type"_s, u"--delay"_s, u"60"_s, with});
        } else if (what == u"stories"_s) {
            const qint64 newest = m_delegate->store().items().first().id;
            m_demo.addStories(with.toInt());
            m_delegate->store().pollNow();
            done = spinUntil([&] { return m_delegate->store().items().first().id > newest; }, 20000,
                             lookEvery);
        }
        if (!done) {
            return false;
        }
        // One key's speech at a time: the next would cut it short.
        spinFor(400, lookEvery);
    }
    return true;
}

void ScreenReaderTest::steps()
{
    QFETCH(QString, action);
    QFETCH(QStringList, heard);
    QFETCH(QStringList, unheard);
    const qsizetype before = m_reader.heard().size();
    QVERIFY(act(action));
    const auto since = [&] { return m_reader.heard().mid(before); };
    const auto missing = [&] {
        QStringList left;
        for (const QString &phrase : std::as_const(heard)) {
            if (!plain(since()).contains(plain(resolve(phrase)))) {
                left.append(resolve(phrase));
            }
        }
        return left;
    };
    spinUntil([&] { return missing().isEmpty(); }, 10000, lookEvery);
    // What else it says comes soon after.
    spinFor(700, lookEvery);
    const QString said = since();
    QVERIFY2(missing().isEmpty(),
             qPrintable(u"not heard: "_s + missing().join(u" / "_s) + u"\nheard:\n"_s + said));
    const QStringList utterances = said.split(u'\n', Qt::SkipEmptyParts);
    for (const QString &phrase : std::as_const(unheard)) {
        if (phrase.startsWith(u"letters:"_s)) {
            const QString secret = phrase.mid(8);
            QVERIFY2(!said.contains(secret, Qt::CaseInsensitive), qPrintable(said));
            for (const QString &utterance : utterances) {
                const QString alone = utterance.trimmed();
                QVERIFY2(!(alone.size() == 1 && secret.contains(alone, Qt::CaseInsensitive)),
                         qPrintable(u"heard a letter of the password: "_s + alone +
                                    u"\nheard:\n"_s + said));
            }
        } else {
            QVERIFY2(!plain(said).contains(plain(resolve(phrase))),
                     qPrintable(u"heard: "_s + resolve(phrase) + u"\nheard:\n"_s + said));
        }
    }
}

int main(int argc, char *argv[])
{
    // As the application does: before the toolkit first reads the application's node.
    AccessibleRoles::installApplication();
    QApplication app(argc, argv);
    ScreenReaderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_reader.moc"
