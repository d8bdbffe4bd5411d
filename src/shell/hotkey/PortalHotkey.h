#pragma once

#include "Hotkey.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <optional>

class Clock;
class QDBusMessage;

//! The hotkey through the desktop portal's global shortcuts, for Wayland sessions, where no
//! program may grab keys: one shortcut, "open-feed", bound in a portal session with
//! Control-Alt-Space as the preferred trigger. The desktop may first ask the user, who keeps
//! that trigger, chooses another one or declines; every answer arrives later, through the
//! Response signal of a request object. Presses arrive as the portal's Activated signal. A
//! portal that restarts has forgotten its sessions: the shortcut is bound again with the new one.
class PortalHotkey : public QObject, public Hotkey
{
    Q_OBJECT

public:
    //! The shortcut's id within our portal session.
    static QString shortcutId();
    //! What the desktop shows the user about the shortcut.
    static QString shortcutDescription();
    //! The preferred trigger, written as the desktop portal expects it ("CTRL+ALT+space").
    static QString preferredTrigger();

    //! How long an answer may take before the portal counts as failed: a session is made
    //! without asking anyone; a binding may wait for the user's choice in the desktop's dialog.
    static constexpr std::chrono::seconds sessionWait{15};
    static constexpr std::chrono::minutes choiceWait{2};

    //! The clock times the waits for the portal's answers; it outlives the hotkey.
    PortalHotkey(QDBusConnection bus, Clock &clock, QObject *parent = nullptr);
    ~PortalHotkey() override;

    //! Whether the session's portal offers global shortcuts; false on any error or silence.
    static QCoro::Task<bool> isOffered(QDBusConnection bus);

    //! Takes the action and, unless bound already, starts binding the shortcut; the outcome
    //! follows as bound or refused. True unless the desktop has refused it.
    bool registerAction(Action action) override;
    //! Closes the portal session; presses already reported run nothing.
    void unregister() override;
    bool isRegistered() const override { return m_state == State::Bound && m_action; }

    //! The desktop's description of the trigger the user settled on ("Ctrl+Alt+Space"); empty
    //! before the binding, or when the desktop gave none.
    QString trigger() const { return m_trigger; }
    //! Whether a trigger description names Control-Alt-Space, the combination asked for
    //! (English key names, in any order, case and spelling of the separators).
    static bool isPreferredTrigger(const QString &description);

Q_SIGNALS:
    //! The desktop bound the shortcut.
    void bound();
    //! The user declined, or the portal failed or went away; nothing is bound.
    void refused();
    void triggerChanged(const QString &trigger);

private Q_SLOTS:
    // QtDBus delivers signals to slots named by signature only.
    void handleActivated(const QDBusMessage &message);
    void handleShortcutsChanged(const QDBusMessage &message);
    void handlePortalOwnerChanged(const QString &service, const QString &oldOwner,
                                  const QString &newOwner);

private:
    enum class State { Idle, Binding, Bound, Refused };
    struct Answer
    {
        uint code = 2;
        QVariantMap results;
    };

    void startBinding();
    QCoro::Task<bool> bind(int generation);
    QCoro::Task<std::optional<Answer>> request(const QString &method, QVariantList arguments,
                                               const QString &token,
                                               std::chrono::milliseconds wait);
    QString requestPath(const QString &token) const;
    bool setTrigger(const QVariant &shortcuts);
    void finishBinding(int generation, bool ok);
    void closeSession();
    void forgetSession();
    void handlePress();

    QDBusConnection m_bus;
    Clock *m_clock;
    State m_state = State::Idle;
    // Counts bindings, so that a binding outlived by unregister() leaves no trace.
    int m_generation = 0;
    QDBusObjectPath m_session;
    QString m_trigger;
    Action m_action;
};
