#pragma once

#include <QList>
#include <QString>

#include <functional>

// One COM number and the device behind it.
struct ComPortEntry {
    int Number = 0;
    QString Device;
};

// Finds the serial ports of the computer and gives them COM numbers. The [Ports] section of the
// settings file (COM<n>=<device path>) comes first; then real UARTs among /dev/ttyS<k> (COM<k+1>
// when free), then /dev/ttyUSB<k> and /dev/ttyACM<k> (each the lowest free number). A device that
// does not exist is left out, and a device already named is not named again. At most MaxPorts
// entries, taken in that order, then sorted by number.
class ComPortDiscovery {
public:
    static constexpr int MaxPorts = 20;

    QString SettingsFile; // empty: no [Ports] section
    QString DeviceDir = QStringLiteral("/dev");
    // Whether a /dev/ttyS<k> device has a UART behind it (most of them are placeholders).
    std::function<bool(const QString &device)> IsRealUart = &DeviceIsRealUart;

    QList<ComPortEntry> Discover() const;

    // The kernel's UART type of the port is known: from sysfs when it says, otherwise TIOCGSERIAL.
    static bool DeviceIsRealUart(const QString &device);
};
