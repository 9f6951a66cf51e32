#include "report/core/CoreUnit.h"

#include "report/core/Resources.h"

namespace {
bool started = false;
}  // namespace

void frxReportCoreStart()
{
    if (started)
        return;
    // In this order: the process-wide dataset list, the global variables, the report classes
    // with the class registry, the script engine's texts from the resource table, the
    // compatibility events.
    frxResources()->UpdateFSResources();
    started = true;
}

void frxReportCoreStop()
{
    if (!started)
        return;
    // In this order: the global variables and the dataset list, then the compatibility events.
    started = false;
}

bool frxReportCoreStarted()
{
    return started;
}
