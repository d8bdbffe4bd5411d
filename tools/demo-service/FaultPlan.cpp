/*
 * Matches the queued faults against a request path and hands out at most one delay and one other
 * fault for each answer, counting them down in place.
 */
#include "FaultPlan.h"

void FaultPlan::add(const DemoFault &fault)
{
    if (fault.count != 0)
        m_faults.append(fault);
}

void FaultPlan::clear()
{
    m_faults.clear();
}

FaultPlan::Applied FaultPlan::take(const QString &path)
{
    Applied applied;
    bool delayTaken = false;
    for (DemoFault &fault : m_faults) {
        if (!path.startsWith(fault.pathPrefix))
            continue;
        const bool isDelay = fault.kind == DemoFault::Kind::Delay;
        if (isDelay ? delayTaken : applied.fault.has_value())
            continue;
        // With after 2 and count 1, two matching answers pass untouched, the third gets the fault,
        // and the entry is then removed.
        if (fault.after > 0) {
            --fault.after;
            continue;
        }
        if (isDelay) {
            applied.delayMs = fault.value;
            delayTaken = true;
        } else {
            applied.fault = fault;
        }
        // A negative count is left alone, so such a fault lasts until clear().
        if (fault.count > 0)
            --fault.count;
    }
    m_faults.removeIf([](const DemoFault &fault) { return fault.count == 0; });
    return applied;
}
