#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

//! A failure whose message is shown to the user unchanged.
class Error : public std::exception
{
public:
    explicit Error(QString message);

    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};
