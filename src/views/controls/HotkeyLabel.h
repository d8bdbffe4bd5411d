#pragma once

#include <QObject>
#include <QString>

//! The global hotkey as the welcome note and the settings menu name it: "Ctrl+Alt+Space", unless
//! the desktop reported that the user chose another trigger.
QString hotkeyLabel();

//! Where the hotkey tells the views how the desktop describes its trigger. There is one per
//! process, as there is one hotkey; the desktop answers after the views exist, so views that
//! show the label follow labelChanged.
class HotkeyLabel : public QObject
{
    Q_OBJECT

public:
    static HotkeyLabel *instance();

    //! The label the views show.
    QString text() const;
    //! "Ctrl+Alt+Space", the combination the application asks for (PC keyboards name the keys
    //! so; they have no ⌥ key).
    static QString preferred();
    //! Shows the desktop's own description of the trigger from now on; empty goes back to
    //! the preferred label.
    void setDescription(const QString &description);

    //! Whether the combination works from any application. False when neither the desktop's
    //! portal nor a grab on the whole display could give it: the views then say how to bind
    //! toggleCommand() in the desktop's keyboard settings instead of promising the key.
    bool isAvailable() const { return m_available; }
    void setAvailable(bool available);
    //! The command a desktop's own shortcut runs to open or close the feed.
    static QString toggleCommand();

Q_SIGNALS:
    //! The label or its availability changed; text is the label.
    void labelChanged(const QString &text);

private:
    HotkeyLabel() = default;

    QString m_description;
    bool m_available = true;
};
