/*
 * Sends each line as UTF-8 to the sink chosen at construction.
 */
#include "DebugLog.h"

#include <QIODevice>
#include <QString>

#include <cstdio>

// The flag tells "no device given" from a device since destroyed, whose lines are dropped.
DebugLog::DebugLog(QIODevice *log) : m_device(log), m_toStandardError(log == nullptr) {}

void DebugLog::write(const QString &line) const
{
    const QByteArray bytes = line.toUtf8() + '\n';
    if (m_toStandardError) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    } else if (m_device) {
        m_device->write(bytes);
    }
}
