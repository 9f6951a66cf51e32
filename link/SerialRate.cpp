/*
 * Both functions start from the port's current settings; the setter changes the speed fields and
 * writes everything else back as read.
 */
#include "link/SerialRate.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

int SetPortBitRate(int fd, int bitsPerSecond)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0)
        return errno;
    // BOTHER selects the numeric c_ispeed and c_ospeed; the shifted bits do so for input.
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = speed_t(bitsPerSecond);
    t.c_ospeed = speed_t(bitsPerSecond);
    if (ioctl(fd, TCSETS2, &t) != 0)
        return errno;
    return 0;
}

int PortBitRate(int fd)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    return int(t.c_ospeed);
}
