#pragma once

// Connects the report library to this layer's windows: the help viewer, the progress window and
// the window of a report's dialog page; it also fills the report services of
// ReportServiceHooks.h. The program calls it once at start; calling it again changes nothing.
void frxInstallPreviewHooks();
