#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <chrono>

//! One running instance per session: the first launch owns the bus name equal to the app id and
//! serves org.freedesktop.Application; later launches hand their request to it and end.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        //! This process owns the name; requests of later launches arrive as signals.
        Primary,
        //! Another process owns the name and took this launch's request; this one should exit.
        Secondary,
        //! No session bus (or it refused us): this process runs on its own.
        Alone,
        //! Another process owns the name but did not answer, twice: this one must not run beside
        //! it and should exit with unansweredMessage().
        Unanswered,
    };
    Q_ENUM(Role)

    SingleInstance(QString appId, QDBusConnection bus, QObject *parent = nullptr);
    ~SingleInstance() override;

    //! Becomes the running instance, or hands this launch's request to the one that runs: the
    //! action when one is named (ActivateAction, such as "toggle"), else `urls` (Open), else
    //! Activate. A running instance that does not answer within forwardTimeout is asked once
    //! more; blocks for at most twice that. Call once, before the event loop.
    Role start(const QList<QUrl> &urls, const QString &action = {});
    Role role() const { return m_role; }

    //! How long one hand-over waits for the running instance's answer (5 seconds unless set).
    void setForwardTimeout(std::chrono::milliseconds timeout) { m_forwardTimeout = timeout; }

    //! The object path of the app id under the freedesktop rule: "/" + id, "." → "/", "-" → "_".
    static QString objectPath(const QString &appId);
    //! What a launch that ends as Unanswered tells its user on standard error.
    static QString unansweredMessage();

Q_SIGNALS:
    void activated();
    void openRequested(const QList<QUrl> &urls);
    void actionRequested(const QString &name, const QVariantList &parameter);

private:
    bool claim();
    bool forward(const QList<QUrl> &urls, const QString &action);

    QString m_appId;
    QDBusConnection m_bus;
    Role m_role = Role::Alone;
    bool m_objectRegistered = false;
    std::chrono::milliseconds m_forwardTimeout{5000};
};
