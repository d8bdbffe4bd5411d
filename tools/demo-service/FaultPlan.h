#pragma once

#include "DemoFault.h"

#include <QList>

#include <optional>

//! The faults in force, consumed answer by answer in the order they were added.
class FaultPlan
{
public:
    struct Applied
    {
        int delayMs = 0;
        std::optional<DemoFault> fault;
    };

    void add(const DemoFault &fault);
    void clear();
    bool isEmpty() const { return m_faults.isEmpty(); }
    //! The first delay and the first other fault that match path, each used up by one answer.
    Applied take(const QString &path);

private:
    QList<DemoFault> m_faults;
};
