#pragma once

// The report component's service slots that this layer fills: the printer named by a report's
// print options becomes the current printer, and the question about objects whose names a
// report's new base template already uses is asked with its form. The preview window is not
// installed yet, so a report that would show one reports that it is missing.
void frxInstallReportServiceHooks();
