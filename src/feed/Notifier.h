#pragma once

#include "Alert.h"

#include <QObject>

//! Posts desktop alerts and reports clicks on them. Posting never blocks and never fails
//! visibly: an alert the desktop cannot show is dropped.
class Notifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void post(const Alert &alert) = 0;

Q_SIGNALS:
    //! The user clicked an alert that carries a story.
    void activated(const QString &identifier, qint64 storyId);
};
