/*
 * The entry file on disk is the only state: the constructor fixes its path, set() writes or
 * removes it, and isEnabled() reads it afresh on each call, so a change made by another program
 * shows at the next one. set() answers with what isEnabled() then finds, not with whether the
 * write went through. entryText() builds the content and sends the program's path through
 * execArgument(), which quotes first and escapes second.
 */
#include "AutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

// The characters that make an Exec argument need quotes in a desktop entry.
bool reserved(QChar c)
{
    static const QString set = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return set.contains(c);
}

bool isTrue(const QString &value)
{
    return value.trimmed().compare(u"true", Qt::CaseInsensitive) == 0;
}

// Not the opposite of isTrue(): an empty value or "1" is neither, and isEnabled() then leaves the
// entry counted as on.
bool isFalse(const QString &value)
{
    return value.trimmed().compare(u"false", Qt::CaseInsensitive) == 0;
}

} // namespace

AutostartLoginItem::AutostartLoginItem(QString appId, QString name, QString executable)
    : m_appId(std::move(appId)), m_name(std::move(name)), m_executable(std::move(executable))
{
    // An unset variable reads as an empty string, which is no absolute path, so the folder falls
    // back to .config under the home directory.
    const QString folder =
        autostartFolder(qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::homePath());
    m_entryPath = folder + u'/' + m_appId + QStringLiteral(".desktop");
}

QString AutostartLoginItem::autostartFolder(const QString &configHome, const QString &home)
{
    // A relative XDG_CONFIG_HOME is ignored, as desktops do.
    const QString base =
        QDir::isAbsolutePath(configHome) ? configHome : home + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/autostart"));
}

QString AutostartLoginItem::execArgument(const QString &argument)
{
    QString quoted;
    // An empty argument is quoted too, since without the quotes nothing of it would be left on the
    // Exec line.
    const bool needsQuotes = argument.isEmpty() || std::any_of(argument.cbegin(), argument.cend(),
                                                               [](QChar c) { return reserved(c); });
    if (needsQuotes) {
        quoted += u'"';
        for (const QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
                quoted += u'\\';
            }
            quoted += c;
        }
        quoted += u'"';
    } else {
        quoted = argument;
    }
    // '%' starts a field code in Exec and is not in the reserved set, so /opt/50% becomes
    // /opt/50%% without quotes.
    quoted.replace(u'%', QStringLiteral("%%"));

    // The string escapes of the file come on top of the quoting: a literal backslash inside
    // quotes is written as four.
    QString escaped;
    // This pass must come after the quoting, because it also doubles the backslashes added there:
    // a$b is first quoted as "a\$b" and then written as "a\\$b".
    for (const QChar c : quoted) {
        if (c == u'\\') {
            escaped += QStringLiteral("\\\\");
        } else if (c == u'\n') {
            escaped += QStringLiteral("\\n");
        } else if (c == u'\t') {
            escaped += QStringLiteral("\\t");
        } else if (c == u'\r') {
            escaped += QStringLiteral("\\r");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

QByteArray AutostartLoginItem::entryText() const
{
    // The four values go in with one arg() call, which replaces all markers in a single pass. With
    // chained calls, a '%' followed by digits in the path would be taken for another marker.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Comment=Opens %1 when you log in\n"
                                        "Exec=%2 %3\n"
                                        "Icon=%4\n"
                                        "Terminal=false\n"
                                        "StartupNotify=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(m_name, execArgument(m_executable), atLoginArgument(), m_appId);
    return text.toUtf8();
}

bool AutostartLoginItem::isEnabled() const
{
    QFile file(m_entryPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    // Only the main group counts; keys may carry spaces around '=', comments and other groups
    // (actions, another program's additions) are passed over.
    bool inMainGroup = false;
    // Stays true once the main group was seen, even when other groups follow it. An empty file, or
    // one without that group, counts as off.
    bool sawMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        if (line.startsWith(u'[')) {
            inMainGroup = line == u"[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inMainGroup || equals < 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1);
        // The first line that switches the entry off decides, and a later duplicate key cannot
        // switch it on again. When neither key is there, the entry is on.
        if (key == u"Hidden" && isTrue(value)) {
            return false;
        }
        if (key == u"X-GNOME-Autostart-enabled" && isFalse(value)) {
            return false;
        }
    }
    return sawMainGroup;
}

bool AutostartLoginItem::set(bool on)
{
    if (on) {
        // QSaveFile does not create folders, and a new user account may have no autostart folder
        // yet.
        QDir().mkpath(QFileInfo(m_entryPath).absolutePath());
        QSaveFile file(m_entryPath);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(entryText());
            // Until the commit renames the temporary file into place, an entry already there stays
            // untouched.
            file.commit();
        }
    } else {
        QFile::remove(m_entryPath);
    }
    return isEnabled();
}
