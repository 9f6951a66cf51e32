/*
 * Puts the fixed line settings into the port object passed in; it does not open the port itself.
 */
#include "link/RecorderComm.h"

#include "link/Comm.h"

void SetUpRecorderComm(TComm &comm)
{
    comm.SetDeviceName(QStringLiteral("Com1"));
    comm.SetReadBufSize(40960);
    comm.SetWriteBufSize(32);
    comm.SetMonitorEvents({evRxChar, evTxEmpty});
    comm.SetBaudRate(br38400);
    comm.SetFlowControl(fcNone);
    comm.SetParity(paNone);
    comm.SetStopBits(sb10);
    comm.SetDataBits(da8);
}
