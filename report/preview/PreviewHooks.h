#pragma once

// Connects the report library to this layer: the help viewer, the progress window, the window of
// a report's dialog page, the store of prepared pages and the preview window; it also fills the
// report services of ReportServiceHooks.h. The program calls it once at start; calling it again
// changes nothing.
void frxInstallPreviewHooks();
