#pragma once

#include "views/LoginItem.h"

#include <QByteArray>
#include <QString>

//! The login item of a freedesktop session: an entry "<app id>.desktop" in the user's autostart
//! folder ($XDG_CONFIG_HOME/autostart) that starts the application with "--at-login".
class AutostartLoginItem final : public LoginItem
{
public:
    //! The argument that tells the application it was started by the session.
    static QString atLoginArgument() { return QStringLiteral("--at-login"); }

    //! appId names the entry file and its icon, name is the entry's display name, executable
    //! the absolute path of the program to start. The autostart folder comes from the
    //! environment as it is now.
    AutostartLoginItem(QString appId, QString name, QString executable);

    //! The user's autostart folder for a value of XDG_CONFIG_HOME: "<value>/autostart" when the
    //! value is an absolute path, else "<home>/.config/autostart".
    static QString autostartFolder(const QString &configHome, const QString &home);

    //! Where the entry lives.
    QString entryPath() const { return m_entryPath; }
    //! The entry as it is written.
    QByteArray entryText() const;

    //! The entry exists, is readable and is not switched off (Hidden=true, or the session's own
    //! X-GNOME-Autostart-enabled=false).
    bool isEnabled() const override;
    //! On: writes the entry atomically, creating the folder; off: removes it.
    bool set(bool on) override;

    //! One Exec argument as the desktop-entry rules want it: quoted when it holds a reserved
    //! character, with '%' doubled and the string escapes of the file applied.
    static QString execArgument(const QString &argument);

private:
    QString m_appId;
    QString m_name;
    QString m_executable;
    QString m_entryPath;
};
