/*
 * Looks up a text by name in the report library's resources.
 */
#include "report/core/Resources.h"

QString ReportText(const QString &name)
{
    return frxResources()->Get(name);
}
