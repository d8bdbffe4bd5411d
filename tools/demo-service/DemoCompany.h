#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

//! A fictional listed (or private) company; ticker and website may be null or left out, the
//! way the service sends them.
struct DemoCompany
{
    int id = 0;
    //! A string, null, or undefined (the key is left out).
    QJsonValue ticker;
    //! A string or null.
    QJsonValue name;
    //! A string, null, or undefined (the key is left out).
    QJsonValue website;

    //! The lower-case host of the website without "www.", empty when there is none.
    QString domain() const;
    //! The name when there is one, else the ticker.
    QString displayName() const;
    QJsonObject toJson() const;
    //! Whether an account can follow it: followed companies are listed with ticker and name.
    bool followable() const { return ticker.isString() && name.isString(); }
};
