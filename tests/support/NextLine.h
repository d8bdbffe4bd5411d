#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>

//! The next line the process writes (trimmed), or an empty one when none comes within ms or the
//! process ends first.
inline QByteArray nextLine(QProcess &process, int ms = 15000)
{
    const QDeadlineTimer deadline(ms);
    while (!process.canReadLine() && !deadline.hasExpired() &&
           process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(50);
    }
    return process.canReadLine() ? process.readLine().trimmed() : QByteArray();
}
