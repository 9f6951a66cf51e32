/*
 * Turns lines of text into faults and settings of a running emulator. A whole scenario is cut into
 * lines, and each goes to the single-line function, which splits it into words, picks a branch by
 * the first word and parses the rest with the small helpers. A branch parses into local variables
 * and writes to the emulator's faults or state only once all its words are accepted, so a rejected
 * line changes nothing. An empty string reports success; any other text is the error shown to the
 * user.
 */
#include "tools/recorder-emulator/RecorderFaults.h"

#include "tools/recorder-emulator/RecorderEmulator.h"

#include <QRegularExpression>

namespace {

// Reads an optional count at word `at`. A missing word gives 1, so "silence 06" equals "silence 06
// 1".
bool ParseCount(const QStringList &w, int at, FaultCount &count)
{
    if (w.size() <= at) {
        count = FaultCount(1);
        return true;
    }
    // "*" is stored as -1. Typed negative numbers are refused below, so the star is the only way
    // to get that value.
    if (w[at] == QLatin1String("*")) {
        count = FaultCount(-1);
        return true;
    }
    bool ok = false;
    const int n = w[at].toInt(&ok);
    if (!ok || n < 0)
        return false;
    count = FaultCount(n);
    return true;
}

// Accepts decimal, or hexadecimal after 0x: "0x10" gives 16, while "010" gives 10. `value` is
// overwritten even on failure, so callers must test the result first.
bool ParseInt(const QString &text, int &value)
{
    bool ok = false;
    value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok);
    return ok;
}

// "06" a request, "0606" its continuation.
bool ParseFrameKey(const QString &text, int &key)
{
    bool ok = false;
    if (text.size() == 2) {
        key = RequestKey(text.toInt(&ok, 16));
        return ok;
    }
    // Both halves must be the same byte, ignoring case: "0606" and "f9F9" pass, "0607" does not.
    if (text.size() == 4 && text.left(2).compare(text.mid(2), Qt::CaseInsensitive) == 0) {
        key = ContinuationKey(text.left(2).toInt(&ok, 16));
        return ok;
    }
    return false;
}

// Hexadecimal digits, two a byte, as "FF" or "0d0a".
bool ParseHexBytes(const QString &text, QByteArray &bytes)
{
    // fromHex skips characters that are not hex digits and pads an odd digit count, so converting
    // back and comparing is what rejects bad text: "abc" comes back as "0abc" and fails. Empty
    // text passes; a caller that needs bytes must check for that.
    const QByteArray hex = text.toLatin1();
    bytes = QByteArray::fromHex(hex);
    return bytes.toHex() == hex.toLower();
}

// `already` is the third word allowed, which differs by caller: "running" for a start, "stopped"
// for a stop.
bool ParseAnswer(const QString &text, const QString &already, RecorderFaults::Answer &answer)
{
    if (text == QLatin1String("normal"))
        answer = RecorderFaults::Answer::Normal;
    else if (text == QLatin1String("garbage"))
        answer = RecorderFaults::Answer::Garbage;
    else if (text == already)
        answer = RecorderFaults::Answer::Already;
    else
        return false;
    return true;
}

// A missing word means on; any word other than "on" or "off" is an error.
bool ParseOnOff(const QStringList &w, int at, bool &on)
{
    if (w.size() <= at) {
        on = true;
        return true;
    }
    if (w[at] != QLatin1String("on") && w[at] != QLatin1String("off"))
        return false;
    on = w[at] == QLatin1String("on");
    return true;
}

} // namespace

QString ApplyFaultLine(RecorderEmulator &emulator, const QString &line)
{
    const QStringList w = line.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Blank lines and comments count as success. The emptiness test must come first, because w[0]
    // does not exist for a blank line.
    if (w.isEmpty() || w[0].startsWith(QLatin1Char('#')))
        return QString();
    RecorderFaults &f = emulator.Faults();
    const QString &op = w[0];
    const QString bad = QStringLiteral("cannot read \"") + line.trimmed() + QStringLiteral("\"");
    int key = 0, a = 0, b = 0;
    FaultCount count;
    if (op == QLatin1String("silence") || op == QLatin1String("corrupt")) {
        if (w.size() < 2 || !ParseFrameKey(w[1], key) || !ParseCount(w, 2, count))
            return bad;
        (op == QLatin1String("silence") ? f.Silence : f.Corrupt)[key] = count;
    } else if (op == QLatin1String("split")) {
        if (w.size() < 4 || !ParseFrameKey(w[1], key) || !ParseInt(w[2], a) || !ParseInt(w[3], b)
            || !ParseCount(w, 4, count))
            return bad;
        // "split 06 3 50 *" stores {3, 50, -1} under the key of request 06. A later line with the
        // same key replaces the entry.
        f.Splits[key] = {a, b, count};
    } else if (op == QLatin1String("drop-first-byte")) {
        if (w.size() < 2 || !ParseFrameKey(w[1], key) || !ParseCount(w, 2, count))
            return bad;
        f.DropFirstByte[key] = count;
    } else if (op == QLatin1String("noise-before")) {
        if (w.size() < 3 || !ParseFrameKey(w[1], key) || !ParseCount(w, 3, count))
            return bad;
        QByteArray bytes;
        if (!ParseHexBytes(w[2], bytes) || bytes.isEmpty())
            return bad;
        f.NoiseBefore[key] = {bytes, count};
    } else if (op == QLatin1String("decline")) {
        if (w.size() < 2 || !ParseInt(w[1], a))
            return bad;
        // Slots accumulate, one per line, unlike most faults here, where a later line replaces the
        // earlier value.
        f.DeclinedSlots.insert(a);
    } else if (op == QLatin1String("stall-samples")) {
        if (w.size() < 2 || !ParseInt(w[1], a) || !ParseCount(w, 2, count))
            return bad;
        f.StallAfterRecords = a;
        f.Stall = count;
    } else if (op == QLatin1String("bad-table-checksum")) {
        if (!ParseCount(w, 1, count))
            return bad;
        f.BadTableChecksum = count;
    } else if (op == QLatin1String("cut-table")) {
        if (w.size() < 2 || !ParseInt(w[1], a) || !ParseCount(w, 2, count))
            return bad;
        f.CutTableAfter = a;
        f.CutTable = count;
    } else if (op == QLatin1String("process-count")) {
        if (w.size() < 2 || !ParseInt(w[1], a) || a > 255)
            return bad;
        f.ProcessCountOverride = a;
    } else if (op == QLatin1String("dump-bad-address-checksum")) {
        if (!ParseCount(w, 1, count))
            return bad;
        f.DumpBadAddressChecksum = count;
    } else if (op == QLatin1String("dump-bad-block-checksum")) {
        if (!ParseCount(w, 1, count))
            return bad;
        f.DumpBadBlockChecksum = count;
    } else if (op == QLatin1String("dump-silent-block")) {
        // The count comes before the optional address, so an address can only be given along with
        // a count: "dump-silent-block * 0x1000" stores -1 and 4096. Without an address, -1 is
        // stored.
        if (!ParseCount(w, 1, count) || (w.size() > 2 && !ParseInt(w[2], a)))
            return bad;
        f.DumpSilentBlock = count;
        f.DumpSilentAddress = w.size() > 2 ? a : -1;
    } else if (op == QLatin1String("start-answer") || op == QLatin1String("stop-answer")) {
        const bool start = op == QLatin1String("start-answer");
        // Left unset until ParseAnswer succeeds; the || chain returns before it could be read
        // otherwise.
        RecorderFaults::Answer answer;
        if (w.size() < 2
            || !ParseAnswer(w[1], start ? QStringLiteral("running") : QStringLiteral("stopped"), answer)
            || !ParseCount(w, 2, count))
            return bad;
        (start ? f.StartAnswer : f.StopAnswer) = answer;
        (start ? f.StartAnswerCount : f.StopAnswerCount) = count;
    } else if (op == QLatin1String("firmware")) {
        // Only the length is checked, which keeps the 10 characters that the state expects; the
        // date itself is not examined.
        if (w.size() != 2 || w[1].size() != 10)
            return bad;
        emulator.State().FirmwareDate = w[1].toLatin1();
    } else if (op == QLatin1String("device-type")) {
        if (w.size() != 4)
            return bad;
        QByteArray type;
        for (int i = 1; i < 4; ++i) {
            // A one-character word stands for that character, a longer one for a byte value. "3 0
            // 1" gives the text "301"; a byte of value 3 has to be written as 03 or 0x03.
            if (w[i].size() == 1)
                type += w[i].toLatin1();
            else if (ParseInt(w[i], a) && a >= 0 && a <= 255)
                type += char(a);
            else
                return bad;
        }
        emulator.State().DeviceType = type;
    } else if (op == QLatin1String("sensor-disconnected")) {
        bool on;
        if (!ParseOnOff(w, 1, on))
            return bad;
        f.SensorDisconnected = on;
    } else if (op == QLatin1String("clock-offset")) {
        if (w.size() != 2 || !ParseInt(w[1], a))
            return bad;
        f.ClockOffsetSeconds = a;
    } else if (op == QLatin1String("short-diagnostics")) {
        if (w.size() < 2 || !ParseInt(w[1], a) || !ParseCount(w, 2, count))
            return bad;
        f.ShortDiagnosticsBytes = a;
        f.ShortDiagnostics = count;
    } else if (op == QLatin1String("delete-echo-extra")) {
        QByteArray bytes;
        // The remaining words are joined, so "0d 0a" and "0d0a" mean the same. With no words the
        // extra bytes are set to empty.
        if (!ParseHexBytes(w.mid(1).join(QString()), bytes))
            return bad;
        f.DeleteEchoExtra = bytes;
    } else if (op == QLatin1String("delete-echo-silent")) {
        if (!ParseCount(w, 1, count))
            return bad;
        f.DeleteEchoSilent = count;
    } else if (op == QLatin1String("pacing")) {
        bool on;
        // The size test makes the word compulsory here, so ParseOnOff's default of on is never
        // used.
        if (w.size() != 2 || !ParseOnOff(w, 1, on))
            return bad;
        emulator.SetPacing(on);
    } else {
        return QStringLiteral("unknown fault \"") + op + QStringLiteral("\"");
    }
    return QString();
}

// A bad line does not stop the rest: the lines after it are still applied. Messages carry the line
// number from 1, with blank and comment lines counted, so an error in the second line starts with
// "2: ". An empty list means every line was accepted.
QStringList ApplyScenario(RecorderEmulator &emulator, const QString &text)
{
    QStringList errors;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString error = ApplyFaultLine(emulator, lines[i]);
        if (!error.isEmpty())
            errors << QString::number(i + 1) + QStringLiteral(": ") + error;
    }
    return errors;
}
