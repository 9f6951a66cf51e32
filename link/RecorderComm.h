#pragma once

class TComm;

// The main window's port component as the recorder needs it: 38400 baud, 8N1, no flow control,
// a 40960-byte input buffer, a 32-byte output buffer, receive and send-empty events watched (no
// handler assigned). Call while the port is closed.
void SetUpRecorderComm(TComm &comm);
