#pragma once

// Start and stop of the report library's core. The program's main and the report tests start it
// once before any report is made and stop it at the end. Starting again while started changes
// nothing; stopping frees what starting made, and a later start makes it anew.

void frxReportCoreStart();
void frxReportCoreStop();
bool frxReportCoreStarted();
