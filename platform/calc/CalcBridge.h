#pragma once

// The transport of the program: an office started headless in a process group of its own, and
// the bridge script (calc_bridge.py, run by Debian's python3 with its office binding) talking to
// it, one JSON line each way per request.
//
// The office is KILNAR_SOFFICE, else soffice on PATH, else the Debian office's own. Its profile is
// $XDG_CACHE_HOME/kilnar/calc-profile, held under a lock; a second server at the same time gets a
// temporary profile, removed afterwards. With KILNAR_SOFFICE_CONNECT (for example
// "pipe,name=x") the bridge uses that running office and never ends it.
//
// A dead bridge or office, or a request unanswered for five minutes, fails that request and every
// later one with "the spreadsheet server ended" and the bridge's last error line. Shutdown ends
// what was started: the bridge, then the office's process group (ten seconds to go by itself,
// then SIGTERM and SIGKILL to that group only).

#include <QString>

#include <memory>

#include "platform/calc/CalcTransport.h"

// Starts the office and the bridge and waits for the bridge to connect (60 seconds at most).
// Raises ECalcServerEnded telling what is missing: soffice, python3-uno, or an answer in time.
std::unique_ptr<TCalcTransport> StartCalcBridge();

// The process group of the office the last StartCalcBridge started (0 when none): for tests that
// check that nothing of it outlives the export.
qint64 LastCalcOfficeGroup();
// The bridge process of the last StartCalcBridge (0 when none), for tests that end it early.
qint64 LastCalcBridgePid();
