/*
 * Builds the list of COM numbers by passing candidates from the settings file, the built-in UARTs
 * and the USB adapters through one closure that accepts or drops them. The first to claim a number
 * or a device keeps it, so the order of the three passes decides the result. The UART test can be
 * replaced through IsRealUart; the one here asks sysfs first and opens the device when that gives
 * no answer.
 */
#include "link/ComPortDiscovery.h"

#include "platform/rtl/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <set>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Follows links, so that a link and the device it names compare as equal. A path that can't be
// resolved stands for itself.
QString Canonical(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

// Numbered device names of one family ("ttyUSB" -> ttyUSB0, ttyUSB1, ...), by number.
QList<std::pair<int, QString>> Family(const QString &dir, const QString &stem)
{
    // The name pattern below also lets through names such as ttySAC0; this expression keeps those
    // with nothing but one to four digits after the stem.
    const QRegularExpression re(QStringLiteral("^%1(\\d{1,4})$").arg(stem));
    QList<std::pair<int, QString>> found;
    // Device nodes are listed under QDir::System.
    const QStringList names = QDir(dir).entryList({stem + QLatin1Char('*')}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QRegularExpressionMatch m = re.match(name);
        if (m.hasMatch())
            found.append({m.captured(1).toInt(), dir + QLatin1Char('/') + name});
    }
    // Pairs compare by number first, so ttyUSB2 comes before ttyUSB10.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

bool ComPortDiscovery::DeviceIsRealUart(const QString &device)
{
    // sysfs tells without opening the device (opening raises RTS and DTR on a real port).
    QFile type(QStringLiteral("/sys/class/tty/%1/type").arg(QFileInfo(device).fileName()));
    if (type.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int value = QString::fromLatin1(type.readAll()).trimmed().toInt(&ok);
        if (ok)
            return value != PORT_UNKNOWN;
    }
    const QByteArray path = QFile::encodeName(device);
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    serial_struct info{};
    const bool real = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return real;
}

QList<ComPortEntry> ComPortDiscovery::Discover() const
{
    QList<ComPortEntry> found;
    std::set<int> numbers;
    std::set<QString> devices;
    auto add = [&](int number, const QString &device) {
        if (int(found.size()) >= MaxPorts || number < 1 || numbers.count(number))
            return;
        // Duplicates are judged by the resolved path, but the entry keeps the path as it was
        // given.
        const QString canonical = Canonical(device);
        if (devices.count(canonical))
            return;
        numbers.insert(number);
        devices.insert(canonical);
        found.append({number, device});
    };
    // With 1, 2 and 4 taken this gives 3.
    auto lowestFree = [&] {
        int n = 1;
        while (numbers.count(n))
            ++n;
        return n;
    };

    if (!SettingsFile.isEmpty()) {
        const QRegularExpression key(QStringLiteral("^COM(\\d{1,4})$"), QRegularExpression::CaseInsensitiveOption);
        // The section is read once: a key-by-key read would read the file again for every key.
        for (const QString &entry : IniFile(SettingsFile).ReadSectionValues(QStringLiteral("Ports"))) {
            if (int(found.size()) >= MaxPorts)
                break;
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            const QRegularExpressionMatch m = key.match(entry.left(eq));
            const QString device = entry.mid(eq + 1);
            // Entries that name no number or no existing device are passed over.
            if (m.hasMatch() && !device.isEmpty() && QFileInfo::exists(device))
                add(m.captured(1).toInt(), device);
        }
    }
    // ttyS0 asks for COM1; if the settings gave that number away, it gets the lowest free one.
    for (const auto &[k, device] : Family(DeviceDir, QStringLiteral("ttyS")))
        if (!IsRealUart || IsRealUart(device))
            add(numbers.count(k + 1) ? lowestFree() : k + 1, device);
    for (const QString stem : {QStringLiteral("ttyUSB"), QStringLiteral("ttyACM")})
        for (const auto &[k, device] : Family(DeviceDir, stem))
            add(lowestFree(), device);

    // Sorting comes last, so that MaxPorts cuts by source and not by number.
    std::sort(found.begin(), found.end(),
              [](const ComPortEntry &a, const ComPortEntry &b) { return a.Number < b.Number; });
    return found;
}
