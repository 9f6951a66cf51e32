/*
 * Gives the shared recorder state its single definition, so all users work on the same storage.
 */
#include "link/DeviceImage.h"

TDeviceImage DeviceImage;
qint32 TotalSampleCount = 0;
