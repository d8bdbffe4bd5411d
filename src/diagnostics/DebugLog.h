#pragma once

#include <QByteArray>
#include <QPointer>

#include <QIODevice>

//! Where the window and snap logs write their lines: standard error, or a device a test hands in.
//! Failures to write are ignored.
class DebugLog
{
public:
    //! log null: standard error.
    explicit DebugLog(QIODevice *log = nullptr);

    //! Writes line in UTF-8 followed by a line feed.
    void write(const QString &line) const;

private:
    QPointer<QIODevice> m_device;
    bool m_toStandardError;
};
