#pragma once

#include "service/Error.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

//! The outcome of a coroutine run to its end in a test: its value, or the exception it threw,
//! or neither when it did not finish in time.
template <typename T> struct Settled
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::optional<Value> value;
    std::exception_ptr error;
    bool finished = false;

    //! The thrown exception as E, or null when it threw nothing or something else.
    template <typename E> const E *errorAs() const
    {
        if (!error) {
            return nullptr;
        }
        try {
            std::rethrow_exception(error);
        } catch (const E &e) {
            return &e;
        } catch (...) {
            return nullptr;
        }
    }
};

namespace SettleDetail {

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Settled<T>> out,
                      std::shared_ptr<QEventLoop> loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value.emplace();
        } else {
            out->value = co_await std::move(task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->finished = true;
    loop->quit();
}

} // namespace SettleDetail

//! Runs the event loop until `task` finishes or `timeout` passes; exceptions are captured, not
//! lost (QCoro::waitFor would hang on a thrown exception).
template <typename T>
Settled<T> settle(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto out = std::make_shared<Settled<T>>();
    auto loop = std::make_shared<QEventLoop>();
    QTimer::singleShot(timeout, loop.get(), &QEventLoop::quit);
    auto runner = SettleDetail::capture(std::move(task), out, loop);
    if (!out->finished) {
        loop->exec();
    }
    return *out;
}

//! The message of the Error a task ends with, or "(no error)" when it ends without one.
template <typename T> QString failureOf(QCoro::Task<T> task)
{
    const Settled<T> outcome = settle(std::move(task));
    if (const Error *error = outcome.template errorAs<Error>()) {
        return error->message();
    }
    return QStringLiteral("(no error)");
}
