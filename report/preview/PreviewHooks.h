#pragma once

// Connects the report library to this layer: the help viewer, the progress window and the store
// of prepared pages.
// The program calls it once at start; the windows of this layer call it too, so it is idempotent.
// It also fills the report services of ReportServiceHooks.h.
void frxInstallPreviewHooks();
