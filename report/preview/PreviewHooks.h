#pragma once

// Connects the report library to this layer's windows and printers: the help viewer, the progress
// window, the printer chosen by a report's print options and the question about inherited names.
// The store of prepared pages and the preview window are not installed here yet, so a report that
// needs one reports that it is missing. The program calls this once at start; the windows of this
// layer call it too, so it is idempotent.
void frxInstallPreviewHooks();
