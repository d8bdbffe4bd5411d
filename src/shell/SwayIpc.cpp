/*
 * Talks to sway over its local socket in two ways that share one message format. usableArea uses
 * ask, which blocks until the workspace list is complete or a wait runs out. placeWindow uses
 * send, which returns at once and lets the event loop handle the reply and any repeat. Both do
 * nothing when SWAYSOCK is unset or empty.
 */
#include "SwayIpc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include <cstring>

namespace {

constexpr char magic[] = "i3-ipc";
constexpr int magicSize = 6;
// Six bytes of magic, then four of payload length and four of message type: 14 in all.
constexpr int headerSize = magicSize + 8;
constexpr quint32 runCommand = 0;
constexpr quint32 getWorkspaces = 1;
constexpr int answerWithinMs = 250;
constexpr int retryEveryMs = 50;
// With 50 ms between tries, 60 tries make 59 pauses, about 2.95 seconds plus the time the answers
// take.
constexpr int triesAtMost = 60;

QByteArray message(quint32 type, const QByteArray &payload)
{
    // The explicit size keeps the literal's terminating zero out of the message.
    QByteArray bytes(magic, magicSize);
    quint32 length = quint32(payload.size());
    // The header's numbers are in the machine's own byte order.
    bytes.append(reinterpret_cast<const char *>(&length), 4);
    bytes.append(reinterpret_cast<const char *>(&type), 4);
    return bytes + payload;
}

// Whether every command of a reply succeeded.
bool succeeded(const QByteArray &payload)
{
    // Malformed JSON also yields an empty array and so counts as failure.
    const QJsonArray results = QJsonDocument::fromJson(payload).array();
    if (results.isEmpty()) {
        return false;
    }
    for (const QJsonValue &result : results) {
        if (!result.toObject().value(QStringLiteral("success")).toBool()) {
            return false;
        }
    }
    return true;
}

void send(const QByteArray &command, int triesLeft)
{
    auto *socket = new QLocalSocket;
    auto *buffer = new QByteArray;
    // Runs inside the socket's own signals, hence deleteLater. Disconnecting first ensures that no
    // later signal reaches the deleted buffer.
    const auto finish = [socket, buffer] {
        socket->disconnect();
        socket->deleteLater();
        delete buffer;
    };
    QObject::connect(socket, &QLocalSocket::connected, socket,
                     [socket, command] { socket->write(message(runCommand, command)); });
    // A socket error ends the attempt for good; only a complete answer that reports failure leads
    // to another try.
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket, [finish] { finish(); });
    QObject::connect(
        socket, &QLocalSocket::readyRead, socket, [socket, buffer, command, triesLeft, finish] {
            buffer->append(socket->readAll());
            // A reply may arrive in pieces. With a 20-byte payload, nothing is parsed until 34
            // bytes are there.
            if (buffer->size() < headerSize) {
                return;
            }
            quint32 length = 0;
            std::memcpy(&length, buffer->constData() + magicSize, 4);
            if (buffer->size() < headerSize + qsizetype(length)) {
                return;
            }
            // Read the result before finish(), which deletes the buffer.
            const bool done = succeeded(buffer->mid(headerSize, length));
            finish();
            if (!done && triesLeft > 1) {
                QTimer::singleShot(retryEveryMs,
                                   [command, triesLeft] { send(command, triesLeft - 1); });
            }
        });
    // Connect last, since the socket may emit its signals from within this call.
    socket->connectToServer(qEnvironmentVariable("SWAYSOCK"));
}

// Sends one message and waits for its answer's payload; empty when none came in time.
QByteArray ask(quint32 type)
{
    QLocalSocket socket;
    socket.connectToServer(qEnvironmentVariable("SWAYSOCK"));
    if (!socket.waitForConnected(answerWithinMs)) {
        return {};
    }
    socket.write(message(type, {}));
    QByteArray buffer;
    quint32 length = 0;
    // length stays 0 until the header is in, so the first test keeps the loop going until then.
    // Each wait has its own limit, so a reply in several pieces can take longer than 250 ms in
    // total.
    while (buffer.size() < headerSize || buffer.size() < headerSize + qsizetype(length)) {
        if (!socket.waitForReadyRead(answerWithinMs)) {
            return {};
        }
        buffer.append(socket.readAll());
        if (buffer.size() >= headerSize) {
            std::memcpy(&length, buffer.constData() + magicSize, 4);
        }
    }
    return buffer.mid(headerSize, length);
}

} // namespace

namespace SwayIpc {

bool available()
{
    return !qEnvironmentVariableIsEmpty("SWAYSOCK");
}

std::optional<QRect> usableArea(const QRect &screen)
{
    if (!available()) {
        return std::nullopt;
    }
    const QJsonArray workspaces = QJsonDocument::fromJson(ask(getWorkspaces)).array();
    for (const QJsonValue &value : workspaces) {
        const QJsonObject workspace = value.toObject();
        const QJsonObject rect = workspace.value(QStringLiteral("rect")).toObject();
        const QRect area(rect.value(QStringLiteral("x")).toInt(),
                         rect.value(QStringLiteral("y")).toInt(),
                         rect.value(QStringLiteral("width")).toInt(),
                         rect.value(QStringLiteral("height")).toInt());
        // Each output can have a visible workspace; the centre tells which lies on this screen. On
        // a 1920x1080 screen with a 30-pixel bar on top, the area (0, 30, 1920x1050) has its
        // centre at (959, 554) and is returned whole.
        if (workspace.value(QStringLiteral("visible")).toBool() && area.isValid() &&
            screen.contains(area.center())) {
            return area & screen;
        }
    }
    return std::nullopt;
}

void placeWindow(WId window, QPoint at)
{
    if (!available()) {
        return;
    }
    // The window's id is ours and the numbers are integers: nothing of the command comes from
    // outside.
    send(QStringLiteral("[id=%1] move absolute position %2 %3")
             .arg(window)
             .arg(at.x())
             .arg(at.y())
             .toUtf8(),
         triesAtMost);
}

} // namespace SwayIpc
