#include "service/Config.h"
#include "shell/AutostartLoginItem.h"
#include "views/WelcomeNote.h"
#include "views/controls/Toggle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

namespace {

//! Run as root (a container, CI), file permissions do not hold: the capability that overrides
//! them is set aside while an instance lives, so a read-only folder refuses this process as it
//! refuses a user.
class WithoutPermissionOverride
{
public:
    WithoutPermissionOverride()
    {
        if (syscall(SYS_capget, &m_header, m_saved) != 0) {
            return;
        }
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            reduced[capability / 32].effective &= ~(1U << (capability % 32));
        }
        m_active = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutPermissionOverride()
    {
        if (m_active) {
            syscall(SYS_capset, &m_header, m_saved);
        }
    }
    WithoutPermissionOverride(const WithoutPermissionOverride &) = delete;
    WithoutPermissionOverride &operator=(const WithoutPermissionOverride &) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
};

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

//! The value of a key in the entry's main group, as written.
QString entryValue(const QByteArray &entry, const QString &key)
{
    for (const QByteArray &line : entry.split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(key + u'=')) {
            return text.mid(key.size() + 1);
        }
    }
    return {};
}

//! The item as the application makes it: its id, its display name and its own executable.
std::unique_ptr<AutostartLoginItem> applicationItem()
{
    return std::make_unique<AutostartLoginItem>(Config::appId(), QStringLiteral("Morvantide"),
                                                QCoreApplication::applicationFilePath());
}

} // namespace

//! The login item in a throwaway config folder ($XDG_CONFIG_HOME): what the switches read back
//! from the file system after each flip, an entry that was there before start, folders that
//! refuse the entry, and the entry itself as the validator and GLib's launcher take it.
class LoginItemTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void switchesOnAndOff();
    void readsTheEntryThatWasThereBeforeStart_data();
    void readsTheEntryThatWasThereBeforeStart();
    void turningOnReplacesAnEntrySwitchedOff();
    void refusedChangesReadBack_data();
    void refusedChangesReadBack();
    void autostartFolder_data();
    void autostartFolder();
    void execArgument_data();
    void execArgument();
    void entryIsValidAndStartsTheProgramAtLogin();
    void welcomeSwitchFollowsTheEntry();

private:
    QString autostart() const { return m_config->path() + QStringLiteral("/autostart"); }
    QString entryPath() const
    {
        return autostart() + u'/' + Config::appId() + QStringLiteral(".desktop");
    }

    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_config;
};

void LoginItemTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Nothing here may reach the developer's own folders.
    qputenv("HOME", QFile::encodeName(m_home.path()));
}

void LoginItemTest::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
}

void LoginItemTest::cleanup()
{
    // Read-only folders from a test must not stop the clean-up.
    QFile::setPermissions(m_config->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(autostart(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_config.reset();
}

void LoginItemTest::switchesOnAndOff()
{
    auto item = applicationItem();
    QCOMPARE(item->entryPath(), entryPath());
    QVERIFY(!QFileInfo::exists(autostart()));
    QCOMPARE(item->isEnabled(), false);

    // On: the folder is made and the entry written; the next launch reads it on.
    QCOMPARE(item->set(true), true);
    QVERIFY(QFileInfo::exists(entryPath()));
    QCOMPARE(applicationItem()->isEnabled(), true);
    const QByteArray entry = readFile(entryPath());
    QCOMPARE(entryValue(entry, QStringLiteral("Exec")),
             AutostartLoginItem::execArgument(QCoreApplication::applicationFilePath()) +
                 QStringLiteral(" --at-login"));
    QCOMPARE(entryValue(entry, QStringLiteral("Name")), QStringLiteral("Morvantide"));
    QCOMPARE(entryValue(entry, QStringLiteral("Icon")), Config::appId());
    QCOMPARE(entryValue(entry, QStringLiteral("Hidden")), QString());
    // On again changes nothing.
    QCOMPARE(item->set(true), true);
    QCOMPARE(readFile(entryPath()), entry);

    // Off: the entry is gone, the folder stays; off again is still off.
    QCOMPARE(item->set(false), false);
    QVERIFY(!QFileInfo::exists(entryPath()));
    QVERIFY(QFileInfo(autostart()).isDir());
    QCOMPARE(applicationItem()->isEnabled(), false);
    QCOMPARE(item->set(false), false);
}

void LoginItemTest::readsTheEntryThatWasThereBeforeStart_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("enabled");

    const QByteArray head = "[Desktop Entry]\nType=Application\nName=Morvantide\n"
                            "Exec=/usr/bin/morvantide --at-login\n";
    QTest::newRow("a plain entry") << head << true;
    QTest::newRow("spaces around '=', comments, a blank line")
        << QByteArray("# written by hand\n\n[Desktop Entry]\n  Type = Application\nName= M\n"
                      "Exec =morvantide --at-login\nHidden = false\n")
        << true;
    QTest::newRow("Hidden=true") << head + "Hidden=true\n" << false;
    QTest::newRow("Hidden = TRUE, spaced") << head + "Hidden = TRUE \n" << false;
    QTest::newRow("switched off by the session's settings")
        << head + "X-GNOME-Autostart-enabled=false\n"
        << false;
    QTest::newRow("Hidden=true only as a comment") << head + "#Hidden=true\n" << true;
    QTest::newRow("Hidden=true only in another group")
        << head + "\n[Desktop Action quit]\nName=Quit\nExec=morvantide --quit\nHidden=true\n"
        << true;
    QTest::newRow("Windows line ends") << QByteArray(head).replace("\n", "\r\n") + "Hidden=true\r\n"
                                       << false;
    QTest::newRow("an empty file") << QByteArray() << false;
    QTest::newRow("no [Desktop Entry] group")
        << QByteArray("Hidden=false\nType=Application\n") << false;
}

void LoginItemTest::readsTheEntryThatWasThereBeforeStart()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, enabled);

    QVERIFY(writeFile(entryPath(), entry));
    QCOMPARE(applicationItem()->isEnabled(), enabled);
}

void LoginItemTest::turningOnReplacesAnEntrySwitchedOff()
{
    QVERIFY(writeFile(entryPath(), "[Desktop Entry]\nType=Application\nName=Old\n"
                                   "Exec=/old/place/morvantide\nHidden=true\n"));
    auto item = applicationItem();
    QCOMPARE(item->isEnabled(), false);
    QCOMPARE(item->set(true), true);
    QCOMPARE(readFile(entryPath()), item->entryText());
}

void LoginItemTest::refusedChangesReadBack_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("answer");

    // The answer is what the file system holds afterwards, so the switch flips back.
    QTest::newRow("on, read-only autostart folder")
        << QStringLiteral("read-only folder") << true << false;
    QTest::newRow("on, read-only config folder, no autostart folder yet")
        << QStringLiteral("read-only config") << true << false;
    QTest::newRow("on, autostart is a file")
        << QStringLiteral("autostart is a file") << true << false;
    QTest::newRow("off, read-only folder holding the entry")
        << QStringLiteral("read-only folder with entry") << false << true;
}

void LoginItemTest::refusedChangesReadBack()
{
    QFETCH(QString, layout);
    QFETCH(bool, on);
    QFETCH(bool, answer);

    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner;
    if (layout == u"read-only folder") {
        QVERIFY(QDir().mkpath(autostart()));
        QVERIFY(QFile::setPermissions(autostart(), readOnly));
    } else if (layout == u"read-only config") {
        QVERIFY(QFile::setPermissions(m_config->path(), readOnly));
    } else if (layout == u"autostart is a file") {
        QVERIFY(writeFile(autostart(), "not a folder\n"));
    } else if (layout == u"read-only folder with entry") {
        QVERIFY(applicationItem()->set(true));
        QVERIFY(QFile::setPermissions(autostart(), readOnly));
    }

    const WithoutPermissionOverride asAUser;
    auto item = applicationItem();
    QCOMPARE(item->set(on), answer);
    QCOMPARE(item->isEnabled(), answer);
    QCOMPARE(QFileInfo(entryPath()).isFile(), answer);
}

void LoginItemTest::autostartFolder_data()
{
    QTest::addColumn<QString>("configHome");
    QTest::addColumn<QString>("folder");

    QTest::newRow("absolute") << QStringLiteral("/srv/cfg") << QStringLiteral("/srv/cfg/autostart");
    QTest::newRow("absolute, trailing slash")
        << QStringLiteral("/srv/cfg/") << QStringLiteral("/srv/cfg/autostart");
    QTest::newRow("unset") << QString() << QStringLiteral("/home/ann/.config/autostart");
    QTest::newRow("relative, ignored")
        << QStringLiteral("cfg") << QStringLiteral("/home/ann/.config/autostart");
}

void LoginItemTest::autostartFolder()
{
    QFETCH(QString, configHome);
    QFETCH(QString, folder);

    QCOMPARE(AutostartLoginItem::autostartFolder(configHome, QStringLiteral("/home/ann")), folder);
}

void LoginItemTest::execArgument_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("written");

    QTest::newRow("plain path") << QStringLiteral("/usr/bin/morvantide")
                                << QStringLiteral("/usr/bin/morvantide");
    QTest::newRow("space") << QStringLiteral("/opt/My Apps/morvantide")
                           << QStringLiteral("\"/opt/My Apps/morvantide\"");
    QTest::newRow("quote, dollar, backtick")
        << QStringLiteral("/opt/a\"b$c`d") << QStringLiteral("\"/opt/a\\\\\"b\\\\$c\\\\`d\"");
    // A literal backslash inside quotes takes four in the file.
    QTest::newRow("backslash") << QStringLiteral("/opt/a\\b")
                               << QStringLiteral("\"/opt/a\\\\\\\\b\"");
    QTest::newRow("percent, unquoted")
        << QStringLiteral("/opt/100%/m") << QStringLiteral("/opt/100%%/m");
    QTest::newRow("percent, quoted")
        << QStringLiteral("/opt/100 %/m") << QStringLiteral("\"/opt/100 %%/m\"");
    QTest::newRow("single quote and tilde")
        << QStringLiteral("/opt/it's~") << QStringLiteral("\"/opt/it's~\"");
}

void LoginItemTest::execArgument()
{
    QFETCH(QString, argument);
    QFETCH(QString, written);

    QCOMPARE(AutostartLoginItem::execArgument(argument), written);
}

void LoginItemTest::entryIsValidAndStartsTheProgramAtLogin()
{
    // A program in a folder whose name needs every kind of quoting the path can meet in practice;
    // it records the arguments it was started with.
    const QString folder = m_config->path() + QStringLiteral("/My Apps/it's \"$HOME\" \\ here");
    const QString program = folder + QStringLiteral("/morvantide");
    const QString record = m_config->path() + QStringLiteral("/arguments.txt");
    QVERIFY(
        writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$MORVANTIDE_RECORD\"\n"));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    AutostartLoginItem item(Config::appId(), QStringLiteral("Morvantide"), program);
    QVERIFY(item.set(true));

    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {entryPath()});
    QVERIFY(validate.waitForFinished(30000));
    const QByteArray complaints = validate.readAll().trimmed();
    QVERIFY2(validate.exitCode() == 0 && complaints.isEmpty(), complaints.constData());

    // GLib's launcher, which GNOME's session uses for autostart entries, starts it.
    QProcess launch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MORVANTIDE_RECORD"), record);
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    launch.setProcessEnvironment(environment);
    launch.setProcessChannelMode(QProcess::ForwardedChannels);
    launch.start(QStringLiteral("gio"), {QStringLiteral("launch"), entryPath()});
    QVERIFY(launch.waitForFinished(30000));
    QCOMPARE(launch.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(record).size() > 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readFile(record)),
                              program + QStringLiteral("\n--at-login\n"), 10000);
}

void LoginItemTest::welcomeSwitchFollowsTheEntry()
{
    // The switch as a person meets it, over the real autostart entry.
    QVERIFY(applicationItem()->set(true));
    auto item = applicationItem();
    {
        // Registered before the note was built: it starts on; turned off, the entry goes.
        WelcomeNote note(false, item.get());
        QVERIFY(note.loginSwitch()->isOn());
        QTest::mouseClick(note.loginSwitch(), Qt::LeftButton);
        QVERIFY(!note.loginSwitch()->isOn());
        QVERIFY(!QFileInfo::exists(entryPath()));
    }

    // The system refuses the registration (a read-only autostart folder): the switch flips back.
    QVERIFY(QFile::setPermissions(autostart(), QFile::ReadOwner | QFile::ExeOwner));
    const WithoutPermissionOverride asAUser;
    WelcomeNote note(true, item.get());
    QVERIFY(!note.loginSwitch()->isOn());
    QTest::mouseClick(note.loginSwitch(), Qt::LeftButton);
    QVERIFY(!note.loginSwitch()->isOn());
    QVERIFY(!QFileInfo::exists(entryPath()));
}

QTEST_MAIN(LoginItemTest)
#include "tst_login_item.moc"
