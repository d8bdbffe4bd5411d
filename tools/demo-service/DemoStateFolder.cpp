/*
 * Keeps one JSON object in a folder that a single running service may use at a time. open() comes
 * first: it creates the folder, limits it to its owner and takes the lock held in m_lock. load()
 * and save() then read and replace the state file without checking the lock themselves. Failures
 * of open() and save() leave their text in m_error.
 */
#include "DemoStateFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>

namespace {

constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// A folder also needs the execute right, without which its owner could not reach the files inside
// on Unix.
constexpr QFileDevice::Permissions ownerOnlyFolder = ownerOnlyFile | QFileDevice::ExeOwner;

} // namespace

DemoStateFolder::DemoStateFolder(QString path) : m_path(std::move(path)) {}

DemoStateFolder::~DemoStateFolder() = default;

QString DemoStateFolder::filePath() const
{
    return QDir(m_path).filePath(QStringLiteral("state.json"));
}

bool DemoStateFolder::open()
{
    if (!QDir().mkpath(m_path) || !QFile::setPermissions(m_path, ownerOnlyFolder)) {
        m_error = QStringLiteral("cannot make the state folder %1").arg(m_path);
        return false;
    }
    m_lock = std::make_unique<QLockFile>(QDir(m_path).filePath(QStringLiteral("lock")));
    // A lock is never old enough to be taken over while its service runs; one left by a service
    // that has ended is taken over at once.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock()) {
        qint64 pid = 0;
        QString host;
        QString application;
        m_lock->getLockInfo(&pid, &host, &application);
        // The message must be built before the lock object is dropped below.
        m_error = m_lock->error() == QLockFile::LockFailedError
                      ? QStringLiteral("the state folder %1 is in use by another demo service "
                                       "(process %2)")
                            .arg(m_path)
                            .arg(pid)
                      : QStringLiteral("cannot lock the state folder %1").arg(m_path);
        m_lock.reset();
        return false;
    }
    return true;
}

QJsonObject DemoStateFolder::load() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing file, broken JSON or a top-level array all end as an empty object, so the caller
    // sees a first start.
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool DemoStateFolder::save(const QJsonObject &state)
{
    // QSaveFile writes to a temporary file that replaces the old one only on commit(), so a failed
    // save leaves the former state whole. Permissions are narrowed before any content is written.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerOnlyFile) ||
        file.write(QJsonDocument(state).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(filePath(), file.errorString());
        return false;
    }
    return true;
}
