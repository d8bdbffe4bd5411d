#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

//! A notification server of the test's own on the private bus, on a connection of its own,
//! for what a real server cannot be made to do on demand: answer GetCapabilities only when the
//! test says so. It records what it is sent and numbers alerts from 1, as servers do.
class RecordingNotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Received
    {
        QString summary;
        QString body;
        uint replaces = 0;
    };

    //! connectionName must differ between servers alive at once.
    RecordingNotificationServer(QString connectionName, QStringList capabilities,
                                bool answersLate = false);
    ~RecordingNotificationServer() override;

    //! Takes org.freedesktop.Notifications; false when another server holds it.
    bool start();
    //! Leaves the bus, as a server that exits does.
    void leave();
    QString owner() const;

    //! How many GetCapabilities questions wait for their answer.
    qsizetype pendingQuestions() const { return m_questions.size(); }
    //! Answers every waiting question.
    void answerQuestions();
    const QList<Received> &received() const { return m_received; }

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString &appName, uint replacesId, const QString &icon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int timeout);

private:
    QString m_connectionName;
    QDBusConnection m_bus;
    QStringList m_capabilities;
    bool m_answersLate;
    QList<QDBusMessage> m_questions;
    QList<Received> m_received;
    uint m_lastId = 0;
};
