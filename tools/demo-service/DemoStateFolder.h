#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>

class QLockFile;

//! The folder where the demo service keeps what a returning user needs across restarts (its
//! signing key, the tokens it issued, the users' follows, the stories served). It holds secrets:
//! the folder is the owner's only (0700), the file too (0600), and every save replaces the file
//! whole (written beside it, then renamed over it), so a crash never leaves half a state.
class DemoStateFolder
{
public:
    explicit DemoStateFolder(QString path);
    ~DemoStateFolder();
    DemoStateFolder(const DemoStateFolder &) = delete;
    DemoStateFolder &operator=(const DemoStateFolder &) = delete;

    //! Makes the folder when missing and takes its lock, so that two services never write one
    //! state. False, with error(), when another service holds it or the folder cannot be used.
    bool open();
    QString error() const { return m_error; }
    QString path() const { return m_path; }
    //! The file the state is kept in.
    QString filePath() const;

    //! The last saved state; empty when there is none or it cannot be read.
    QJsonObject load() const;
    //! False, with error(), when the state could not be written; the previous one then stays.
    bool save(const QJsonObject &state);

private:
    QString m_path;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
};
