#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>

//! The screen reader's side of the accessibility bus: tests/support/atspi-probe.py, a process of
//! its own, asked for the application's tree and texts, listening to its events. Its calls are
//! answered by the application from the test's own event loop, so every wait here spins it.
class AtspiProbe
{
public:
    ~AtspiProbe();

    //! Starts the probe on the application with pid; true once it is ready.
    bool start(qint64 pid);

    //! The application's node and everything under it; empty when it could not be read.
    QJsonObject tree();

    //! Every text the application exposes, each asked every text call at its edges; empty when
    //! the answer did not come.
    QJsonArray texts();

    //! Starts listening to the application's events; true once the probe listens.
    bool listen();

    const QList<QJsonObject> &events() const { return m_events; }
    void clearEvents() { m_events.clear(); }

    //! Waits until an event of type from a node with role (and name, unless empty) has come.
    bool waitForEvent(const QString &type, const QString &role, const QString &name = {},
                      int timeout = 10000);

    //! The events heard, one compact JSON line each.
    QString describeEvents() const;

private:
    bool waitFor(const QString &key, int timeout = 20000);
    void read();

    QProcess m_process;
    QByteArray m_buffer;
    QJsonObject m_answers;
    QList<QJsonObject> m_events;
};

//! Reading the probe's tree: a node is a JSON object with role, name, states, extents and
//! children.
namespace atspi {

QList<QJsonObject> childrenOf(const QJsonObject &node);

//! Every node under node (node included), in the tree's order.
QList<QJsonObject> flatten(const QJsonObject &node);

//! Whether the node has the state (as the bus spells it: "focusable", "showing", ...).
bool has(const QJsonObject &node, const QString &state);

//! The node's place on screen; null when the bus gave none.
QRect extentsOf(const QJsonObject &node);

} // namespace atspi
