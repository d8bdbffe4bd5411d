/*
 * Runs a Python helper process and talks to it by lines: plain-word commands go to its standard
 * input, and JSON objects come back on its standard output. Incoming lines are sorted as they
 * arrive, those with an "event" key into a growing list and the others into a table of answers by
 * key. A request writes its command and then spins the event loop until its key is in that table,
 * so start() has to succeed before anything is asked. The functions in the atspi namespace work on
 * the returned JSON alone and need no running process.
 */
#include "AtspiProbe.h"

#include "Spin.h"

#include <QJsonDocument>
#include <QStringList>

using namespace Qt::StringLiterals;

AtspiProbe::~AtspiProbe()
{
    // A helper that ignores "quit" for three seconds is killed; the second wait lets the process
    // end before its QProcess is destroyed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

bool AtspiProbe::start(qint64 pid)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    // Connected before the process starts, so that the "ready" line waited for below reaches
    // read().
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] {
        const QByteArray text = m_process.readAllStandardError();
        // The bindings' own chatter is not the probe's.
        if (!text.contains("DeprecationWarning") && !text.contains("get_component_iface")) {
            qWarning("probe: %s", text.constData());
        }
    });
    m_process.start(u"/usr/bin/python3"_s, {qEnvironmentVariable("MORVANTIDE_TEST_SOURCE_DIR") +
                                                u"/tests/support/atspi-probe.py"_s,
                                            QString::number(pid)});
    return m_process.waitForStarted() && waitFor(u"ready"_s);
}

QJsonObject AtspiProbe::tree()
{
    // An answer left from an earlier call would end the wait at once and be returned as the new
    // tree.
    m_answers.remove(u"tree"_s);
    m_process.write("tree\n");
    return waitFor(u"tree"_s) ? m_answers.value(u"tree"_s).toObject() : QJsonObject();
}

QJsonArray AtspiProbe::texts()
{
    m_answers.remove(u"texts"_s);
    m_process.write("texts\n");
    return waitFor(u"texts"_s, 60000) ? m_answers.value(u"texts"_s).toArray() : QJsonArray();
}

bool AtspiProbe::listen()
{
    m_process.write("listen\n");
    return waitFor(u"listening"_s);
}

bool AtspiProbe::waitForEvent(const QString &type, const QString &role, const QString &name,
                              int timeout)
{
    return spinUntil(
        [&] {
            // Events kept since the last clearEvents() count too, so one that came before this
            // call ends the wait at once.
            for (const QJsonObject &event : std::as_const(m_events)) {
                if (event.value(u"event"_s).toString() == type &&
                    event.value(u"role"_s).toString() == role &&
                    (name.isEmpty() || event.value(u"name"_s).toString() == name)) {
                    return true;
                }
            }
            return false;
        },
        timeout);
}

QString AtspiProbe::describeEvents() const
{
    QStringList lines;
    for (const QJsonObject &event : m_events) {
        lines.append(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
    }
    return lines.join(u'\n');
}

bool AtspiProbe::waitFor(const QString &key, int timeout)
{
    // The application answers the probe's calls from this very event loop.
    return spinUntil([&] { return m_answers.contains(key); }, timeout);
}

void AtspiProbe::read()
{
    m_buffer += m_process.readAllStandardOutput();
    qsizetype end = 0;
    // Output may arrive in pieces: after {"ready":true}, a line end and {"ev, the first object is
    // stored and {"ev stays in the buffer until its line end comes.
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QJsonObject line = QJsonDocument::fromJson(m_buffer.left(end)).object();
        m_buffer.remove(0, end + 1);
        if (line.contains(u"event"_s)) {
            m_events.append(line);
        } else {
            for (auto it = line.begin(); it != line.end(); ++it) {
                m_answers.insert(it.key(), it.value());
            }
        }
    }
}

namespace atspi {

QList<QJsonObject> childrenOf(const QJsonObject &node)
{
    QList<QJsonObject> children;
    for (const QJsonValue &child : node.value(u"children"_s).toArray()) {
        children.append(child.toObject());
    }
    return children;
}

QList<QJsonObject> flatten(const QJsonObject &node)
{
    // Parents come before their children: a with children b and d, and c under b, gives a, b, c,
    // d. An empty node still gives a list of one empty object.
    QList<QJsonObject> all{node};
    for (const QJsonObject &child : childrenOf(node)) {
        all += flatten(child);
    }
    return all;
}

bool has(const QJsonObject &node, const QString &state)
{
    return node.value(u"states"_s).toArray().contains(state);
}

QRect extentsOf(const QJsonObject &node)
{
    const QJsonArray box = node.value(u"extents"_s).toArray();
    // The four numbers are x, y, width and height.
    return box.size() == 4 ? QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt())
                           : QRect();
}

} // namespace atspi
