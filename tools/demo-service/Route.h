#pragma once

#include "DemoRequest.h"
#include "DemoResponse.h"

#include <QByteArray>
#include <QString>

#include <functional>

//! One path (or path prefix) and method the demo service answers, and how.
struct Route
{
    using Handler = std::function<DemoResponse(const DemoRequest &)>;

    QByteArray method = "GET";
    //! Relative to the base address, without the leading slash.
    QString path;
    //! When set, path matches every request path that starts with it.
    bool prefix = false;
    //! Control routes steer the service: they bypass the request log, forced faults and pauses.
    bool control = false;
    Handler handler;
};
