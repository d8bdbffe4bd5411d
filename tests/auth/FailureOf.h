#pragma once

#include "service/Error.h"

#include <QCoroTask>
#include <QString>

namespace detail {
template <typename T> QCoro::Task<QString> messageOf(QCoro::Task<T> task)
{
    try {
        co_await task;
    } catch (const Error &error) {
        co_return error.message();
    }
    co_return QStringLiteral("(no error)");
}
} // namespace detail

//! The message of the Error a task ends with, or "(no error)". QCoro::waitFor does not pass
//! exceptions on (it would wait for ever), so failures are caught inside a coroutine.
template <typename T> QString failureOf(QCoro::Task<T> task)
{
    return QCoro::waitFor(detail::messageOf(std::move(task)));
}
