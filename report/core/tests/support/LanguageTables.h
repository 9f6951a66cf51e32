#pragma once

// For a test that loads language files: the built-in tables are back when it ends, so that the tests
// run after it (in whatever order) read the texts they expect.

#include "report/core/Resources.h"

namespace support {

struct BuiltInTablesAfter
{
    BuiltInTablesAfter() = default;
    BuiltInTablesAfter(const BuiltInTablesAfter &) = delete;
    BuiltInTablesAfter &operator=(const BuiltInTablesAfter &) = delete;
    ~BuiltInTablesAfter()
    {
        frxResources()->AddXML(frxCoreResourcesXML());
        frxResources()->AddXML(frxExportResourcesXML());
    }
};

} // namespace support
