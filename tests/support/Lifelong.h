#pragma once

#include <QList>

#include <utility>

//! A test object that lives to the end of the process, as the application's store does. It is
//! kept in a list that is never destroyed, so that LeakSanitizer tells it from memory that was
//! lost.
template <typename T, typename... Args> T &lifelong(Args &&...args)
{
    static auto *const kept = new QList<T *>;
    kept->append(new T(std::forward<Args>(args)...));
    return *kept->last();
}
