#pragma once

// What every fuzz target shares: the input as the bytes or text a parser is handed, a fixed
// "now", and a check that stops the run (a finding) when a property does not hold.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace FuzzInput {

//! The input as a body, as the network hands it over.
inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

//! The input as text, as a URL or a header value arrives after decoding.
inline QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

//! The instant the targets take as "now": fixed, so that every run of an input is the same.
inline QDateTime now()
{
    return QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53), QTimeZone::utc());
}

//! Stops the run with the message when the condition is false; libFuzzer saves the input.
inline void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

//! A folder of its own for a target that reads files, removed when the run ends: in memory where
//! the system has such a folder, since QSaveFile (the settings, the login item) waits for the disk
//! on every write.
inline QTemporaryDir *scratchFolder()
{
    const QString memory = QStringLiteral("/dev/shm");
    auto *folder = QDir(memory).exists()
                       ? new QTemporaryDir(memory + QStringLiteral("/morvantide-fuzz-XXXXXX"))
                       : new QTemporaryDir;
    check(folder->isValid(), "a scratch folder");
    return folder;
}

} // namespace FuzzInput
