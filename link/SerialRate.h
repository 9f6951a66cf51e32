#pragma once

// Bit rates through the kernel's termios2 interface, which takes any rate the driver can make
// (the classic termios calls know only the fixed B-constants). Kept apart because the kernel's
// termios headers clash with the C library's.

// Sets input and output rate to bitsPerSecond; 0 on success, else the errno value.
int SetPortBitRate(int fd, int bitsPerSecond);
// The output rate in bits per second as the kernel holds it, or -1 (errno set).
int PortBitRate(int fd);
