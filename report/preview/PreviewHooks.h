#pragma once

// Connects the report library to this layer's windows: the help viewer and the progress window.
// The program calls it once at start; the windows of this layer call it too, so it is idempotent.
// It also fills the report services of ReportServiceHooks.h.
void frxInstallPreviewHooks();
