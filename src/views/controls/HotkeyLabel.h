#pragma once

#include <QObject>
#include <QString>

//! The global hotkey as the welcome note and the settings menu name it: "⌃⌥Space" (Control,
//! Alt, Space), unless the desktop reported that the user chose another trigger.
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
    //! "⌃⌥Space", the combination the application asks for.
    static QString preferred();
    //! Shows the desktop's own description of the trigger from now on; empty goes back to
    //! the preferred label.
    void setDescription(const QString &description);

Q_SIGNALS:
    void labelChanged(const QString &text);

private:
    HotkeyLabel() = default;

    QString m_description;
};
