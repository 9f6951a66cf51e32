/*
 * Plays the recorder's side of a serial link against a tick in milliseconds that the caller
 * supplies. Receive collects bytes, TryFrame cuts them into frames, and HandleFrame passes each
 * one to the request, continuation or dump handler. Their answers go through Reply into a queue of
 * bytes with due ticks, which Transmit empties as time passes. Receive and Transmit both call
 * AdvanceTo first, which takes the samples that have fallen due. flash_ holds the stored
 * processes, state_ the settings and the registration under way, and faults_ the errors to play on
 * demand.
 */
#include "tools/recorder-emulator/RecorderEmulator.h"

#include "link/LinkChecksum.h"
#include "platform/rtl/IniFile.h"
#include "tools/recorder-emulator/SampleModel.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// About 260.4 µs, so nearly four bytes pass in a millisecond. Reply adds it up in microseconds to
// keep the fraction.
constexpr double kByteMicroseconds = 10.0 * 1e6 / 38400.0; // 10 bits a byte at 38400 baud
constexpr double kMsPerDay = 86400000.0;

bool KnownCommand(quint8 b)
{
    // 00 is included because 00 00 is a frame of its own, the skip.
    return b <= 0x0E || b == 0x11;
}

// Bytes of one sample record of a stored process. A header whose channel byte is not 4 or 5 (left
// unset by older firmware) goes with three-word records, as the program reads it.
int RecordBytes(const ProcessHeader &h)
{
    // Two bytes a word: 6, 8 or 10 bytes a record.
    return 2 * (h.Channels() == 4 || h.Channels() == 5 ? h.Channels() : 3);
}

// Bytes after the command pair.
int ParameterBytes(quint8 cmd)
{
    // TryFrame adds this to the pair to know when a request is complete: a clock set is 2 + 8 = 10
    // bytes. Too small a number here would leave the remaining parameters to be parsed as new
    // commands.
    switch (cmd) {
    case 0x02: return 8;  // clock and check
    case 0x04: return 7;  // job and check
    case 0x06: return 1;  // slot
    case 0x07: return 1;  // slot
    case 0x08: return 2;  // check
    case 0x0A: return 10; // coefficients and check
    case 0x0D: return 2;  // 3F 5A
    case 0x0E: return 2;  // C0 A5
    default: return 0;
    }
}

QString CommandName(quint8 cmd)
{
    switch (cmd) {
    case 0x01: return QStringLiteral("version");
    case 0x02: return QStringLiteral("clock set");
    case 0x03: return QStringLiteral("job read");
    case 0x04: return QStringLiteral("job write");
    case 0x05: return QStringLiteral("parameters");
    case 0x06: return QStringLiteral("process header");
    case 0x07: return QStringLiteral("delete");
    case 0x08: return QStringLiteral("clear");
    case 0x09: return QStringLiteral("calibration read");
    case 0x0A: return QStringLiteral("calibration write");
    case 0x0B: return QStringLiteral("diagnostics");
    case 0x0C: return QStringLiteral("dump");
    case 0x0D: return QStringLiteral("start");
    case 0x0E: return QStringLiteral("stop");
    case 0x11: return QStringLiteral("device type");
    default: return QStringLiteral("?");
    }
}

QString Hex(const QByteArray &bytes, int limit = 24)
{
    if (bytes.size() <= limit)
        return QString::fromLatin1(bytes.toHex(' ').toUpper());
    return QString::fromLatin1(bytes.left(limit).toHex(' ').toUpper()) + QStringLiteral(" ... (")
           + QString::number(bytes.size()) + QStringLiteral(" bytes)");
}

QByteArray WithCheck(const QByteArray &covered, const QByteArray &data)
{
    // The check runs over the covered bytes as well, but these are not sent back. The answer to a
    // request is thus tied to the request without repeating it.
    return data + LinkChecksumBytes(LinkChecksumOf(covered + data));
}

void PutU16(QByteArray &out, quint16 v)
{
    // Low byte first: 1234 hex goes out as 34 12.
    out += char(v & 0xFF);
    out += char(v >> 8);
}

quint16 GetU16(const QByteArray &b, int at)
{
    // The casts matter where char is signed: a byte of 80 hex or more would otherwise spread its
    // sign over the high byte.
    return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
}

bool CheckOk(const QByteArray &frame)
{
    // The last two bytes are checked against everything before them, the command pair included. A
    // frame shorter than two bytes fails.
    const int n = int(frame.size()) - 2;
    return n >= 0 && LinkChecksumBytes(LinkChecksumOf(frame.left(n))) == frame.mid(n);
}

void SetStart(ProcessHeader &h, TDateTime when)
{
    // The header keeps whole seconds; milliseconds are dropped.
    int y, mo, d, hh, mi, s, ms;
    DecodeDate(when, y, mo, d);
    DecodeTime(when, hh, mi, s, ms);
    h.SetStart(y, mo, d, hh, mi, s);
}

} // namespace

RecorderState::RecorderState()
{
    // Eight bytes, a1 and then a0, as raw floats in this machine's byte order.
    float a1 = 1.0f, a0 = 0.0f;
    Calibration.resize(8);
    std::memcpy(Calibration.data(), &a1, 4);
    std::memcpy(Calibration.data() + 4, &a0, 4);
    SelfTestSpare = QByteArray::fromHex("A55A0102030405060708090A0B0C0D0E");
}

TDateTime RecorderEmulator::DefaultClock()
{
    return EncodeDate(2017, 3, 5) + EncodeTime(9, 0, 0, 0);
}

RecorderEmulator::RecorderEmulator(TDateTime clock, qint64 tick) : lastActivity_(tick), now_(tick)
{
    flash_.SetSensorCode(FlashImage::kSensorSht21);
    SampleModel::RestWords(true, state_.SensorWords);
    SetClock(clock, tick);
}

void RecorderEmulator::SetSensorSht21(bool on)
{
    flash_.SetSensorCode(on ? FlashImage::kSensorSht21 : FlashImage::kSensorSht15);
    // During a registration the words are those of its latest sample, set by TakeSample, so they
    // are left alone.
    if (!state_.Running)
        SampleModel::RestWords(on, state_.SensorWords);
}

void RecorderEmulator::SetClock(TDateTime value, qint64 tick)
{
    // The clock does not tick by itself. The value is kept with the tick at which it was set, and
    // ClockAt works out the rest.
    state_.ClockAtSet = value;
    state_.ClockSetTick = tick;
}

TDateTime RecorderEmulator::ClockAt(qint64 tick) const
{
    // A TDateTime counts days, so 43200000 ms after setting adds 0.5, or 12 hours. The fault
    // offset is added on reading and does not change the stored clock.
    return state_.ClockAtSet + double(tick - state_.ClockSetTick) / kMsPerDay
           + faults_.ClockOffsetSeconds / 86400.0;
}

void RecorderEmulator::Log(qint64 tick, const QString &line) const
{
    if (log_)
        log_(tick, line);
}

// ---- the line ----

void RecorderEmulator::Receive(const QByteArray &fromHost, qint64 tick)
{
    // Samples due before these bytes arrived are taken first, so that the answers already include
    // them.
    AdvanceTo(tick);
    for (char c : fromHost) {
        // A long silence ends a half-received frame, a pending continuation and a dump. The loop
        // sets lastActivity_ to at least this tick, so only the first byte of a call can find the
        // gap.
        if (tick - lastActivity_ > kSilenceResetMs && (!in_.isEmpty() || pending_ || dumpMode_)) {
            if (!in_.isEmpty())
                Log(tick, QStringLiteral("  dropped after silence: ") + Hex(in_));
            in_.clear();
            pending_ = 0;
            dumpMode_ = false;
            addressPending_ = false;
        }
        // lastActivity_ may lie ahead of now, at the last byte of an answer still queued; it must
        // not move back.
        lastActivity_ = std::max(lastActivity_, tick);
        in_.append(c);
        // Dropping a byte can bring another one to the front, so parsing goes on until more input
        // is needed.
        for (;;) {
            int length = 0;
            const Parse p = TryFrame(length);
            if (p == Parse::Need)
                break;
            if (p == Parse::Drop) {
                Log(tick, QStringLiteral("  dropped ") + Hex(in_.left(1)));
                // Only one byte goes, since the next may begin a request. In 01 02 FD the 01 is
                // dropped and 02 FD remains as the start of a clock set.
                in_.remove(0, 1);
                continue;
            }
            const QByteArray frame = in_.left(length);
            in_.remove(0, length);
            HandleFrame(frame, tick);
        }
    }
}

QByteArray RecorderEmulator::Transmit(qint64 tick)
{
    AdvanceTo(tick);
    QByteArray bytes;
    // Reply queues the bytes with ticks that do not decrease, so looking at the front is enough.
    while (!out_.empty() && out_.front().Tick <= tick) {
        bytes += out_.front().Byte;
        out_.pop_front();
    }
    return bytes;
}

qint64 RecorderEmulator::NextDueTick() const
{
    // -1 means that nothing is scheduled. Otherwise it is the earlier of the next answer byte and
    // the next sample.
    qint64 due = -1;
    if (!out_.empty())
        due = out_.front().Tick;
    if (state_.Running && state_.RunRecords < state_.RunTarget) {
        const qint64 s = SampleTick(state_.RunRecords);
        due = due < 0 ? s : std::min(due, s);
    }
    return due;
}

RecorderEmulator::Parse RecorderEmulator::TryFrame(int &length)
{
    if (in_.isEmpty())
        return Parse::Need;
    const quint8 b0 = quint8(in_[0]);
    // In a dump an address is three bytes with no mark of their own, so the two-byte commands are
    // looked for first and whatever is left counts as an address.
    if (dumpMode_) {
        if (in_.size() < 2)
            return Parse::Need;
        const quint8 b1 = quint8(in_[1]);
        if (b0 == 0x0C && (b1 == 0x0C || b1 == 0xF3)) {
            length = 2;
            return Parse::Frame;
        }
        // An address on a 256-byte boundary begins with 00, and b0 != 0 keeps it from being taken
        // for a request. A real request leaves dump mode and is parsed by the ordinary rules
        // below, with its bytes still in the buffer.
        if (b0 != 0 && KnownCommand(b0) && b1 == quint8(~b0)) {
            // Another request: the dump is over.
            dumpMode_ = false;
            addressPending_ = false;
        } else {
            if (in_.size() < 3)
                return Parse::Need;
            length = 3;
            return Parse::Frame;
        }
    }
    if (!KnownCommand(b0))
        return Parse::Drop;
    if (in_.size() < 2)
        return Parse::Need;
    const quint8 b1 = quint8(in_[1]);
    // A request is a command and its complement, such as 01 FE. It is held back until its
    // parameters are complete.
    if (b0 != 0 && b1 == quint8(~b0)) {
        length = 2 + ParameterBytes(b0);
        return in_.size() < length ? Parse::Need : Parse::Frame;
    }
    // A doubled byte is the go-ahead for the second half of 05, 06 or 07 and counts only while
    // that command is pending; otherwise its first byte is dropped. 00 00 is accepted at any time
    // outside a dump.
    if (b1 == b0 && (b0 == 0 || (b0 == pending_ && (b0 == 5 || b0 == 6 || b0 == 7)))) {
        length = 2;
        return Parse::Frame;
    }
    return Parse::Drop;
}

bool RecorderEmulator::Silenced(int key)
{
    // The handlers pass RequestKey for a command's first step and ContinuationKey for its second,
    // so that a fault can be aimed at one of them.
    auto it = faults_.Silence.find(key);
    return it != faults_.Silence.end() && it->second.Take();
}

void RecorderEmulator::Reply(int key, QByteArray bytes, qint64 tick, const QString &what)
{
    // The faults are applied in a fixed order: last byte changed, first byte lost, noise put in
    // front, answer split. The split position therefore counts the noise bytes and no longer
    // counts a lost one.
    if (bytes.isEmpty())
        return;
    if (auto c = faults_.Corrupt.find(key); c != faults_.Corrupt.end() && c->second.Take()) {
        // Flipping all eight bits makes certain that the byte differs.
        bytes.back() = char(bytes.back() ^ 0xFF);
        Log(tick, QStringLiteral("  fault: last byte of the answer changed"));
    }
    if (auto d = faults_.DropFirstByte.find(key); d != faults_.DropFirstByte.end() && d->second.Take()) {
        Log(tick, QStringLiteral("  fault: first byte of the answer lost: ") + Hex(bytes.left(1)));
        bytes.remove(0, 1);
        // An answer of one byte, such as the echo of a clock set, is lost altogether.
        if (bytes.isEmpty())
            return;
    }
    if (auto n = faults_.NoiseBefore.find(key); n != faults_.NoiseBefore.end() && n->second.Count.Take()) {
        Log(tick, QStringLiteral("  fault: noise before the answer: ") + Hex(n->second.Bytes));
        bytes.prepend(n->second.Bytes);
    }
    int splitAt = -1, gap = 0;
    if (auto s = faults_.Splits.find(key); s != faults_.Splits.end() && s->second.Count.Take()) {
        splitAt = s->second.At;
        gap = s->second.GapMs;
        Log(tick, QStringLiteral("  fault: answer split after ") + QString::number(splitAt)
                      + QStringLiteral(" bytes, ") + QString::number(gap) + QStringLiteral(" ms gap"));
    }
    const qint64 base = tick;
    // Starting from the last queued byte keeps the queue in order when a new answer is added
    // before the old one has gone out.
    qint64 last = out_.empty() ? base : std::max(base, out_.back().Tick);
    for (int i = 0; i < bytes.size(); ++i) {
        // The gap is measured from the start of the answer, not from the byte before it. splitAt
        // stays -1 without a split, and then no byte is delayed.
        const qint64 earliest = base + (splitAt >= 0 && i >= splitAt ? gap : 0);
        qint64 t;
        // A byte starts when the line is free and is due when it has fully passed, rounded up to a
        // millisecond. On an idle line at tick 1000 the first three bytes end within 782 µs and
        // are due at 1001, and the fourth ends at 1042 µs and is due at 1002.
        if (pacing_) {
            const double startUs = std::max(lineFreeUs_, double(earliest) * 1000.0);
            const double endUs = startUs + kByteMicroseconds;
            lineFreeUs_ = endUs;
            t = qint64(std::ceil(endUs / 1000.0));
        } else {
            t = earliest;
        }
        last = std::max(last, t);
        out_.push_back({last, bytes[i]});
    }
    // The silence is counted from the end of the answer, so a long one does not use up the host's
    // time to reply.
    lastActivity_ = std::max(lastActivity_, last);
    Log(tick, QStringLiteral("< ") + Hex(bytes) + (what.isEmpty() ? QString() : QStringLiteral("  ") + what));
}

// ---- frames ----

void RecorderEmulator::HandleFrame(const QByteArray &frame, qint64 tick)
{
    const quint8 b0 = quint8(frame[0]);
    const quint8 b1 = frame.size() > 1 ? quint8(frame[1]) : 0;
    // TryFrame has already left dump mode for other requests. 0C F3 alone passes through to
    // HandleRequest, which opens the dump afresh.
    if (dumpMode_ && !(frame.size() == 2 && b0 == 0x0C && b1 == 0xF3)) {
        HandleDump(frame, tick);
        return;
    }
    if (frame.size() == 2 && b0 == b1) {
        if (b0 == 0) {
            Log(tick, QStringLiteral("> 00 00  skip"));
            // The skip gives up a pending continuation without any answer.
            pending_ = 0;
            return;
        }
        HandleContinuation(b0, tick);
        return;
    }
    // A new request cancels the continuation of the one before it; the cases below set pending_
    // again where there is a second step.
    pending_ = 0;
    HandleRequest(b0, frame, tick);
}

void RecorderEmulator::HandleRequest(quint8 cmd, const QByteArray &frame, qint64 tick)
{
    Log(tick, QStringLiteral("> ") + Hex(frame) + QStringLiteral("  ") + CommandName(cmd));
    const int key = RequestKey(cmd);
    // 0C F3 is never answered: a silence aimed at 0C is for the address frames that follow it.
    if (cmd != 0x0C && Silenced(key)) {
        Log(tick, QStringLiteral("  fault: no answer"));
        return;
    }
    const QByteArray pair = frame.left(2);
    switch (cmd) {
    case 0x01:
        // The text is padded or cut to exactly ten characters, so the answer has a fixed length of
        // 12 bytes with its check.
        Reply(key, WithCheck(pair, state_.FirmwareDate.leftJustified(10, ' ', true)), tick);
        break;
    case 0x11:
        Reply(key, WithCheck(pair, state_.DeviceType.leftJustified(3, '\0', true)), tick);
        break;
    case 0x02: {
        // A request with a bad check changes nothing and gets no answer, here and in 04, 08 and
        // 0A.
        if (!CheckOk(frame)) {
            Log(tick, QStringLiteral("  bad check, no answer"));
            return;
        }
        // The time comes seconds first, the year counted from 2000: 00 1E 09 05 03 11 is 9:30:00
        // on 5 March 2017. An impossible time is acknowledged all the same, but the clock keeps
        // its value.
        TDateTime d, t;
        if (TryEncodeDate(2000 + quint8(frame[7]), quint8(frame[6]), quint8(frame[5]), d)
            && TryEncodeTime(quint8(frame[4]), quint8(frame[3]), quint8(frame[2]), 0, t))
            SetClock(d + t, tick);
        else
            Log(tick, QStringLiteral("  impossible time, clock kept"));
        Reply(key, QByteArray(1, char(0x02)), tick);
        break;
    }
    case 0x03: {
        QByteArray data;
        PutU16(data, quint16(state_.JobStartDelay));
        PutU16(data, state_.JobSampleCount);
        data += char(state_.JobPeriod);
        Reply(key, WithCheck(pair, data), tick);
        break;
    }
    case 0x04:
        if (!CheckOk(frame)) {
            Log(tick, QStringLiteral("  bad check, no answer"));
            return;
        }
        // The delay is signed: FF FF is read as -1, which StartRegistration treats as no delay.
        state_.JobStartDelay = qint16(GetU16(frame, 2));
        state_.JobSampleCount = GetU16(frame, 4);
        state_.JobPeriod = quint8(frame[6]);
        Reply(key, QByteArray(1, char(0x04)), tick);
        break;
    case 0x05: {
        QByteArray data;
        for (quint16 w : state_.Battery)
            PutU16(data, w);
        const int count = faults_.ProcessCountOverride >= 0 ? faults_.ProcessCountOverride : ProcessCount();
        data += char(count);
        data += char(state_.DirectorySpare);
        // The checksum register is kept because the table sent after 05 05 continues it.
        pendingRegister_ = LinkChecksumOf(pair + data);
        Reply(key, data + LinkChecksumBytes(pendingRegister_), tick);
        pending_ = 5;
        break;
    }
    case 0x06: {
        const int n = quint8(frame[2]);
        // Slots count from 1 on the line and from 0 in the flash.
        pendingSlot_ = n;
        // A declined slot gets a single FF and leaves pending_ at 0, so a following 06 06 has
        // nothing to continue.
        if (faults_.DeclinedSlots.count(n) || n < 1 || n > FlashImage::kSlotCount || !flash_.SlotUsed(n - 1)) {
            Reply(key, QByteArray(1, char(0xFF)), tick, QStringLiteral("declined"));
            return;
        }
        // The check covers the whole three-byte request, slot number included.
        Reply(key, WithCheck(frame, flash_.Slot(n - 1)), tick);
        pending_ = 6;
        break;
    }
    case 0x07:
        // Nothing is deleted yet. The answer is just the check of the request, and the deletion
        // waits for 07 07.
        pendingSlot_ = quint8(frame[2]);
        Reply(key, LinkChecksumBytes(LinkChecksumOf(frame)), tick);
        pending_ = 7;
        break;
    case 0x08:
        if (!CheckOk(frame)) {
            Log(tick, QStringLiteral("  bad check, no answer"));
            return;
        }
        ClearArchive();
        Reply(key, QByteArray(1, char(0x08)), tick, QStringLiteral("archive cleared"));
        break;
    case 0x09:
        Reply(key, WithCheck(pair, state_.Calibration), tick);
        break;
    case 0x0A:
        if (!CheckOk(frame)) {
            Log(tick, QStringLiteral("  bad check, no answer"));
            return;
        }
        state_.Calibration = frame.mid(2, 8);
        Reply(key, QByteArray(1, char(0x0A)), tick);
        break;
    case 0x0B: {
        // The diagnostics go out without a check of their own.
        QByteArray data = Diagnostics(tick);
        if (faults_.ShortDiagnostics.Take())
            data = data.left(std::max(0, faults_.ShortDiagnosticsBytes));
        Reply(key, data, tick);
        break;
    }
    case 0x0C:
        // From here on TryFrame reads unmarked bytes as addresses. The command itself gets no
        // answer.
        dumpMode_ = true;
        addressPending_ = false;
        break;
    case 0x0D: {
        if (frame.mid(2) != QByteArray("\x3F\x5A", 2)) {
            Log(tick, QStringLiteral("  malformed, no answer"));
            return;
        }
        QByteArray answer;
        // A faulty start answer comes without starting anything. 0D 01 is also the ordinary
        // refusal while a registration runs, and 0D 0D means that one has begun.
        if (faults_.StartAnswer != RecorderFaults::Answer::Normal && faults_.StartAnswerCount.Take())
            answer = faults_.StartAnswer == RecorderFaults::Answer::Garbage ? QByteArray("\x5A\xC3", 2)
                                                                            : QByteArray("\x0D\x01", 2);
        else if (state_.Running)
            answer = QByteArray("\x0D\x01", 2);
        else {
            StartRegistration(tick);
            answer = QByteArray("\x0D\x0D", 2);
        }
        Reply(key, answer, tick);
        break;
    }
    case 0x0E: {
        if (frame.mid(2) != QByteArray("\xC0\xA5", 2)) {
            Log(tick, QStringLiteral("  malformed, no answer"));
            return;
        }
        QByteArray answer;
        // As with the start, a faulty answer leaves the registration as it is. 0E 0E means closed,
        // 0E 00 that nothing was running.
        if (faults_.StopAnswer != RecorderFaults::Answer::Normal && faults_.StopAnswerCount.Take())
            answer = faults_.StopAnswer == RecorderFaults::Answer::Garbage ? QByteArray("\xA5\x3C", 2)
                                                                           : QByteArray("\x0E\x00", 2);
        else if (state_.Running) {
            CloseRegistration();
            answer = QByteArray("\x0E\x0E", 2);
        } else
            answer = QByteArray("\x0E\x00", 2);
        Reply(key, answer, tick);
        break;
    }
    default:
        break;
    }
}

void RecorderEmulator::HandleContinuation(quint8 cmd, qint64 tick)
{
    Log(tick, QStringLiteral("> ") + Hex(QByteArray(2, char(cmd))) + QStringLiteral("  ")
                  + CommandName(cmd) + QStringLiteral(" go on"));
    // Cleared before anything can fail, so a go-ahead works once. After a lost answer the host has
    // to send the request again.
    pending_ = 0;
    const int key = ContinuationKey(cmd);
    if (Silenced(key)) {
        Log(tick, QStringLiteral("  fault: no answer"));
        return;
    }
    switch (cmd) {
    case 0x05: {
        // The first answer may carry any overridden count, but here it is held to the slots that
        // exist.
        const int count = std::clamp(faults_.ProcessCountOverride >= 0 ? faults_.ProcessCountOverride
                                                                       : ProcessCount(),
                                     0, FlashImage::kSlotCount);
        const QByteArray table = flash_.Read(FlashImage::SlotOffset(0), 16 * count);
        // The check goes on from the first answer, so it covers that answer's data and the table
        // together. Both steps must come from the same request for it to match.
        quint16 reg = LinkChecksumOf(table, pendingRegister_);
        if (faults_.CutTable.Take()) {
            // A cut table has no check behind it. Cut to zero slots it is empty, and Reply then
            // sends nothing.
            Reply(key, table.left(16 * std::clamp(faults_.CutTableAfter, 0, count)), tick,
                  QStringLiteral("fault: table cut"));
            return;
        }
        if (faults_.BadTableChecksum.Take()) {
            // Any value other than zero in the exclusive or makes the check differ.
            reg ^= 0x1234;
            Log(tick, QStringLiteral("  fault: bad table check"));
        }
        Reply(key, table + LinkChecksumBytes(reg), tick);
        break;
    }
    case 0x06: {
        const int k = pendingSlot_ - 1;
        const ProcessHeader h = ProcessHeader::FromBytes(flash_.Slot(k));
        const int rec = RecordBytes(h);
        // The samples are sent as bare records with no check. A process that wraps at the end of
        // the ring is joined from its spans.
        QByteArray data = flash_.ReadSpans(FlashImage::RecordSpans(h.FlashAddress(), h.Count(), rec));
        if (faults_.Stall.Take()) {
            // The cut falls between records, so what arrives is whole.
            data = data.left(qsizetype(faults_.StallAfterRecords) * rec);
            Log(tick, QStringLiteral("  fault: samples stall after ") + QString::number(faults_.StallAfterRecords)
                          + QStringLiteral(" records"));
        }
        Reply(key, data, tick);
        break;
    }
    case 0x07: {
        const int n = pendingSlot_;
        // A slot number out of range deletes nothing but is echoed like the others. With
        // DeleteEchoSilent the deletion has happened although the host hears nothing.
        if (n >= 1 && n <= ProcessCount())
            DeleteProcess(n - 1);
        if (faults_.DeleteEchoSilent.Take()) {
            Log(tick, QStringLiteral("  fault: deleted without echo"));
            return;
        }
        Reply(key, faults_.DeleteEchoExtra + QByteArray(1, char(0x07)), tick);
        break;
    }
    default:
        break;
    }
}

void RecorderEmulator::HandleDump(const QByteArray &frame, qint64 tick)
{
    if (frame == QByteArray("\xFF\xFF\xFF", 3)) {
        Log(tick, QStringLiteral("> FF FF FF  dump end"));
        dumpMode_ = false;
        addressPending_ = false;
        return;
    }
    if (frame.size() == 2) { // 0C 0C
        Log(tick, QStringLiteral("> 0C 0C  dump block"));
        // A block is sent only after an address was answered, and each address is good for one
        // block.
        if (!addressPending_)
            return;
        addressPending_ = false;
        const int key = ContinuationKey(0x0C);
        // A negative DumpSilentAddress matches any address. For another one the fault is left
        // untouched until that address comes up.
        if (Silenced(key)
            || ((faults_.DumpSilentAddress < 0 || quint32(faults_.DumpSilentAddress) == pendingAddress_)
                && faults_.DumpSilentBlock.Take())) {
            Log(tick, QStringLiteral("  fault: no answer"));
            return;
        }
        // Read fills positions past the end of the flash with FF, so a block has 256 bytes at any
        // address.
        const QByteArray block = flash_.Read(int(pendingAddress_), 256);
        quint16 ck = LinkChecksumOf(block);
        if (faults_.DumpBadBlockChecksum.Take()) {
            ck ^= 0x0F0F;
            Log(tick, QStringLiteral("  fault: bad block check"));
        }
        Reply(key, block + LinkChecksumBytes(ck), tick);
        return;
    }
    // Low byte first: 40 03 00 is 340 hex, or 832, the start of the ring.
    pendingAddress_ = quint8(frame[0]) | (quint8(frame[1]) << 8) | (quint8(frame[2]) << 16);
    Log(tick, QStringLiteral("> ") + Hex(frame) + QStringLiteral("  dump address ")
                  + QString::number(pendingAddress_, 16).toUpper());
    const int key = RequestKey(0x0C);
    if (Silenced(key)) {
        Log(tick, QStringLiteral("  fault: no answer"));
        return;
    }
    quint16 ck = LinkChecksumOf(frame);
    if (faults_.DumpBadAddressChecksum.Take()) {
        ck ^= 0xF0F0;
        Log(tick, QStringLiteral("  fault: bad address check"));
    }
    // Set only when an answer goes out; after a silent fault the next 0C 0C is ignored. A bad
    // check still leaves the address accepted.
    addressPending_ = true;
    Reply(key, LinkChecksumBytes(ck), tick);
}

QByteArray RecorderEmulator::Diagnostics(qint64 tick) const
{
    QByteArray out;
    int y, mo, d, h, mi, s, ms;
    const TDateTime now = ClockAt(tick);
    DecodeDate(now, y, mo, d);
    DecodeTime(now, h, mi, s, ms);
    // The clock goes out seconds first, in the same order as the clock set request carries it.
    out += char(s);
    out += char(mi);
    out += char(h);
    out += char(d);
    out += char(mo);
    out += char(y - 2000);
    for (quint8 a : state_.Alarm)
        out += char(a);
    out += state_.SelfTestSpare.leftJustified(16, '\0', true);
    // These are the two words that TakeSample stores for a disconnected sensor. The third word
    // keeps its value.
    if (faults_.SensorDisconnected) {
        PutU16(out, 0x7FFF);
        PutU16(out, 0xFFFF);
    } else {
        PutU16(out, state_.SensorWords[0]);
        PutU16(out, state_.SensorWords[1]);
    }
    PutU16(out, state_.SensorWords[2]);
    out += RegistrationHeader(tick).ToBytes();
    return out;
}

// The header the diagnostics answer carries: the registration under way, else the newest process,
// else the job as it would start now; always with the sensor fitted now.
ProcessHeader RecorderEmulator::RegistrationHeader(qint64 tick) const
{
    ProcessHeader h;
    const int count = ProcessCount();
    if (state_.Running) {
        h.SetFlashAddress(state_.RunAddress);
        // The slot this registration would take when closed, held to the last one when the
        // directory is full.
        h.SetSlot(std::min(count + 1, FlashImage::kSlotCount));
        SetStart(h, state_.RunStart);
        h.SetCount(state_.RunRecords);
        h.SetPeriod(state_.RunPeriod);
        h.SetChannels(state_.RunChannels);
    } else if (count > 0) {
        h = Process(count - 1);
    } else {
        h.SetFlashAddress(WritePointer());
        SetStart(h, ClockAt(tick));
        h.SetCount(state_.JobSampleCount);
        h.SetPeriod(state_.JobPeriod);
        h.SetChannels(state_.Channels);
    }
    // Comes last so that it overrides the sensor type stored with an older process.
    h.SetSht21(Sht21());
    return h;
}

// ---- registrations and the archive ----

int RecorderEmulator::ProcessCount() const
{
    // The flash holds no counter: processes fill the slots from the first without gaps, and the
    // first erased slot ends the list. DeleteProcess has to keep it that way.
    int n = 0;
    while (n < FlashImage::kSlotCount && flash_.SlotUsed(n))
        ++n;
    return n;
}

ProcessHeader RecorderEmulator::Process(int index) const
{
    return ProcessHeader::FromBytes(flash_.Slot(index));
}

QByteArray RecorderEmulator::ProcessSamples(int index) const
{
    const ProcessHeader h = Process(index);
    return flash_.ReadSpans(FlashImage::RecordSpans(h.FlashAddress(), h.Count(), RecordBytes(h)));
}

quint32 RecorderEmulator::WritePointer() const
{
    // Between registrations the next free byte is the end of the newest process: 100 records of 6
    // bytes from 832 end at 1432. The result may be the very end of the flash, and PlaceRecord
    // then moves the next record to 832.
    if (state_.Running)
        return state_.RunNext;
    const int count = ProcessCount();
    if (count == 0)
        return FlashImage::kRingStart;
    const ProcessHeader h = Process(count - 1);
    const auto spans = FlashImage::RecordSpans(h.FlashAddress(), h.Count(), RecordBytes(h));
    if (spans.isEmpty())
        return FlashImage::kRingStart;
    return quint32(spans.last().Offset + spans.last().Length);
}

void RecorderEmulator::StoreHeader(int slot, ProcessHeader header)
{
    // The header carries its own slot number, counted from 1, so it is rewritten whenever the
    // header moves.
    header.SetSlot(slot + 1);
    flash_.SetSlot(slot, header.ToBytes());
}

void RecorderEmulator::DeleteProcess(int index)
{
    const int count = ProcessCount();
    if (index < 0 || index >= count)
        return;
    // Later headers move down one slot and the last is erased, which leaves no gap. The samples
    // stay in the ring.
    for (int k = index; k + 1 < count; ++k)
        StoreHeader(k, Process(k + 1));
    flash_.EraseSlot(count - 1);
}

void RecorderEmulator::ClearArchive()
{
    // The device block stays; slots and ring are erased.
    flash_.SetBytes(flash_.Read(0, 16));
    if (state_.Running) {
        // The registration's samples so far are gone with the rest; it goes on from the ring start.
        state_.RunAddress = state_.RunNext = FlashImage::kRingStart;
        // Counting restarts with this moment as sample 0, while RunTarget stays, so the full
        // number of samples is taken again.
        state_.RunStart = ClockAt(now_);
        state_.RunStartTick = now_;
        state_.RunRecords = 0;
    }
}

void RecorderEmulator::DropOverlapped(quint32 address, int length)
{
    const int end = int(address) + length;
    // After a deletion the next process sits in slot k, so k stays where it is. Ranges that merely
    // touch do not count: a process ending at 1432 survives a write at 1432.
    for (int k = 0; k < ProcessCount();) {
        const ProcessHeader h = Process(k);
        bool hit = false;
        for (const FlashImage::Span &s : FlashImage::RecordSpans(h.FlashAddress(), h.Count(), RecordBytes(h)))
            if (s.Offset < end && int(address) < s.Offset + s.Length)
                hit = true;
        if (hit)
            DeleteProcess(k);
        else
            ++k;
    }
}

int RecorderEmulator::AddProcess(TDateTime start, int period, int channels, const QByteArray &records)
{
    const int rec = 2 * channels;
    // An incomplete record at the end is ignored, and the count is held to what MaxSampleCount
    // allows.
    const int n = std::min(int(records.size() / rec), MaxSampleCount(channels));
    // Refused during a registration, which is writing at the same end of the ring.
    if (n <= 0 || state_.Running)
        return -1;
    quint32 next = WritePointer();
    quint32 first = 0;
    // Records go in one at a time because any of them may wrap or run into older processes, and
    // those must leave the directory before their samples are overwritten. WriteRecord gets next
    // and not at, since it erases the tail only when it sees the move itself.
    for (int i = 0; i < n; ++i) {
        const quint32 at = FlashImage::PlaceRecord(next, rec);
        DropOverlapped(at, rec);
        flash_.WriteRecord(next, records.mid(qsizetype(i) * rec, rec));
        if (i == 0)
            first = at;
        next = at + quint32(rec);
    }
    // A full directory loses its oldest process, in slot 0, before the new header is stored.
    if (ProcessCount() >= kMaxProcesses)
        DeleteProcess(0);
    ProcessHeader h;
    h.SetFlashAddress(first);
    h.SetSht21(Sht21());
    SetStart(h, start);
    h.SetCount(n);
    h.SetPeriod(period);
    h.SetChannels(channels);
    const int slot = ProcessCount();
    StoreHeader(slot, h);
    return slot;
}

void RecorderEmulator::GenerateProcesses(int count, int channels, int samples, int period)
{
    channels = std::clamp(channels, 3, 5);
    samples = std::clamp(samples, 1, MaxSampleCount(channels));
    period = std::clamp(period, 1, 240);
    // In days: 61 samples a minute apart take 60 minutes, and with three hours added the span is
    // 240 / 1440, or four hours.
    const double span = (double(samples - 1) * period + 180.0) / 1440.0; // run and three hours
    const TDateTime end = std::floor(ClockAt(now_) * 1440.0 - 60.0) / 1440.0;
    // Process i starts count - i spans before the end, so the oldest is added first and the slots
    // follow time. The index also seeds the samples, which makes the processes differ.
    for (int i = 0; i < count; ++i) {
        QByteArray records;
        for (int j = 0; j < samples; ++j)
            records += SampleModel::Record(j, samples, channels, Sht21(), quint32(i));
        AddProcess(end - double(count - i) * span, period, channels, records);
    }
}

qint64 RecorderEmulator::SampleTick(int index) const
{
    // Each tick is worked out from the start and not from the sample before, so rounding does not
    // add up. With a period of 10 minutes and a time scale of 60, samples are 10 seconds apart. A
    // period of 0 counts as 1.
    const double periodMs = std::max(1, state_.RunPeriod) * 60000.0 / timeScale_;
    return state_.RunStartTick + qint64(std::llround(index * periodMs));
}

void RecorderEmulator::StartRegistration(qint64 tick)
{
    RecorderState &s = state_;
    // Must be read before Running is set, because WritePointer then returns RunNext, still left
    // from an earlier run.
    const quint32 next = WritePointer();
    s.Running = true;
    s.RunChannels = std::clamp(s.Channels, 3, 5);
    s.RunPeriod = s.JobPeriod;
    // A job with a count of 0 still takes one sample.
    s.RunTarget = std::clamp(int(s.JobSampleCount), 1, MaxSampleCount(s.RunChannels));
    s.RunRecords = 0;
    const int delay = std::max<int>(0, s.JobStartDelay);
    // The recorded start uses the full delay, the tick below the scaled one: with a time scale of
    // 60, a delay of 30 minutes puts the start 30 minutes ahead on the clock but 30 seconds ahead
    // in ticks.
    s.RunStart = ClockAt(tick) + delay / 1440.0;
    s.RunStartTick = tick + qint64(std::llround(delay * 60000.0 / timeScale_));
    s.RunAddress = s.RunNext = FlashImage::PlaceRecord(next, 2 * s.RunChannels);
    Log(tick, QStringLiteral("  registration started: ") + QString::number(s.RunTarget)
                  + QStringLiteral(" samples every ") + QString::number(s.RunPeriod) + QStringLiteral(" min"));
    // Without a delay the first sample is due at this very tick and is taken before the request is
    // answered.
    AdvanceTo(tick);
}

void RecorderEmulator::TakeSample(qint64 tick)
{
    RecorderState &s = state_;
    const int rec = 2 * s.RunChannels;
    // The start minute is the seed, so it stays the same for the records of one registration.
    QByteArray record = SampleModel::Record(s.RunRecords, s.RunTarget, s.RunChannels, Sht21(),
                                            quint32(qint64(s.RunStart * 1440.0)));
    if (faults_.SensorDisconnected)
        record.replace(0, 4, QByteArray("\xFF\x7F\xFF\xFF", 4));
    const quint32 at = FlashImage::PlaceRecord(s.RunNext, rec);
    // The directory does not list the running registration yet, so only older processes can be
    // dropped here.
    DropOverlapped(at, rec);
    flash_.WriteRecord(s.RunNext, record);
    // The address is taken from the first record as written, in case it wrapped.
    if (s.RunRecords == 0)
        s.RunAddress = at;
    s.RunNext = at + quint32(rec);
    ++s.RunRecords;
    // A record has at least three words, since the channel count is held to 3 to 5.
    for (int w = 0; w < 3; ++w)
        s.SensorWords[w] = GetU16(record, 2 * w);
    if (s.RunRecords >= s.RunTarget) {
        Log(tick, QStringLiteral("  registration complete"));
        CloseRegistration();
    }
}

void RecorderEmulator::CloseRegistration()
{
    RecorderState &s = state_;
    if (!s.Running)
        return;
    s.Running = false;
    // A registration stopped before its first sample leaves no process behind.
    if (s.RunRecords == 0)
        return;
    // The ring may have overwritten older processes while this one ran.
    if (ProcessCount() >= kMaxProcesses)
        DeleteProcess(0);
    ProcessHeader h;
    h.SetFlashAddress(s.RunAddress);
    h.SetSht21(Sht21());
    SetStart(h, s.RunStart);
    h.SetCount(s.RunRecords);
    h.SetPeriod(s.RunPeriod);
    h.SetChannels(s.RunChannels);
    // The first free slot, counted after the deletion above.
    StoreHeader(ProcessCount(), h);
}

void RecorderEmulator::AdvanceTo(qint64 tick)
{
    // now_ does not go back when a caller passes an earlier tick.
    now_ = std::max(now_, tick);
    // Samples get their own due tick and not the current one, so a late call makes up the missed
    // ones in order. The last sample closes the registration, which ends the loop.
    while (state_.Running && state_.RunRecords < state_.RunTarget && SampleTick(state_.RunRecords) <= tick)
        TakeSample(SampleTick(state_.RunRecords));
}

// ---- state files ----

void RecorderEmulator::SaveState(const QString &imagePath, const QString &statePath) const
{
    QFile image(imagePath);
    if (!image.open(QIODevice::WriteOnly | QIODevice::Truncate) || image.write(flash_.Bytes()) != FlashImage::kSize)
        throw Exception(QStringLiteral("Cannot write ") + imagePath);
    image.close();
    // The old file goes first; otherwise the keys of an earlier registration would remain when
    // none is running.
    QFile::remove(statePath);
    IniFile ini(statePath);
    const QString r = QStringLiteral("Recorder");
    const RecorderState &s = state_;
    ini.WriteString(r, QStringLiteral("Firmware"), QString::fromLatin1(s.FirmwareDate));
    // Written as hex because the bytes need not be printable text.
    ini.WriteString(r, QStringLiteral("DeviceType"), QString::fromLatin1(s.DeviceType.toHex()));
    // The clock as an offset from the computer's, so that it runs on while the emulator is down.
    const qint64 offset = qint64(std::llround((ClockAt(now_) - faults_.ClockOffsetSeconds / 86400.0 - Now()) * 86400.0));
    // In whole seconds, without the fault offset, which ClockAt would otherwise add a second time
    // after loading. A recorder half a minute slow is stored as -30.
    ini.WriteString(r, QStringLiteral("ClockOffset"), QString::number(offset));
    ini.WriteInteger(r, QStringLiteral("JobStartDelay"), s.JobStartDelay);
    ini.WriteInteger(r, QStringLiteral("JobSampleCount"), s.JobSampleCount);
    ini.WriteInteger(r, QStringLiteral("JobPeriod"), s.JobPeriod);
    ini.WriteString(r, QStringLiteral("Calibration"), QString::fromLatin1(s.Calibration.toHex()));
    for (int i = 0; i < 4; ++i)
        ini.WriteInteger(r, QStringLiteral("Battery") + QString::number(i), s.Battery[i]);
    ini.WriteInteger(r, QStringLiteral("Spare"), s.DirectorySpare);
    ini.WriteString(r, QStringLiteral("Alarm"), QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(s.Alarm), 4).toHex()));
    ini.WriteString(r, QStringLiteral("SelfTest"), QString::fromLatin1(s.SelfTestSpare.toHex()));
    ini.WriteInteger(r, QStringLiteral("Channels"), s.Channels);
    ini.WriteBool(r, QStringLiteral("Running"), s.Running);
    if (s.Running) {
        // Seconds on the TDateTime scale: day 45000 is 3888000000, beyond a 32-bit integer, so it
        // is written as text.
        ini.WriteString(r, QStringLiteral("RunStart"), QString::number(qint64(std::llround(s.RunStart * 86400.0))));
        ini.WriteInteger(r, QStringLiteral("RunRecords"), s.RunRecords);
        ini.WriteInteger(r, QStringLiteral("RunTarget"), s.RunTarget);
        ini.WriteInteger(r, QStringLiteral("RunPeriod"), s.RunPeriod);
        ini.WriteInteger(r, QStringLiteral("RunChannels"), s.RunChannels);
        ini.WriteInteger(r, QStringLiteral("RunAddress"), int(s.RunAddress));
        ini.WriteInteger(r, QStringLiteral("RunNext"), int(s.RunNext));
    }
}

bool RecorderEmulator::LoadState(const QString &imagePath, const QString &statePath, qint64 tick)
{
    QFile image(imagePath);
    // Only an image that cannot be opened makes loading fail. Without a state file the image is
    // used with the settings as they are.
    if (!image.open(QIODevice::ReadOnly))
        return false;
    flash_.SetBytes(image.readAll());
    now_ = std::max(now_, tick);
    if (!QFile::exists(statePath))
        return true;
    IniFile ini(statePath);
    const QString r = QStringLiteral("Recorder");
    RecorderState &s = state_;
    // The current value is the default for each setting, so a key that is absent changes nothing.
    s.FirmwareDate = ini.ReadString(r, QStringLiteral("Firmware"), QString::fromLatin1(s.FirmwareDate)).toLatin1();
    s.DeviceType = QByteArray::fromHex(ini.ReadString(r, QStringLiteral("DeviceType"), QString::fromLatin1(s.DeviceType.toHex())).toLatin1());
    bool ok = false;
    const qint64 offset = ini.ReadString(r, QStringLiteral("ClockOffset"), QString()).toLongLong(&ok);
    // A missing or unreadable offset leaves the clock alone.
    if (ok)
        SetClock(Now() + offset / 86400.0, tick);
    s.JobStartDelay = qint16(ini.ReadInteger(r, QStringLiteral("JobStartDelay"), s.JobStartDelay));
    s.JobSampleCount = quint16(ini.ReadInteger(r, QStringLiteral("JobSampleCount"), s.JobSampleCount));
    s.JobPeriod = quint8(ini.ReadInteger(r, QStringLiteral("JobPeriod"), s.JobPeriod));
    const QByteArray cal = QByteArray::fromHex(ini.ReadString(r, QStringLiteral("Calibration"), QString()).toLatin1());
    // An entry of the wrong length is ignored. The alarm and self-test bytes below follow the same
    // rule.
    if (cal.size() == 8)
        s.Calibration = cal;
    for (int i = 0; i < 4; ++i)
        s.Battery[i] = quint16(ini.ReadInteger(r, QStringLiteral("Battery") + QString::number(i), s.Battery[i]));
    s.DirectorySpare = quint8(ini.ReadInteger(r, QStringLiteral("Spare"), s.DirectorySpare));
    const QByteArray alarm = QByteArray::fromHex(ini.ReadString(r, QStringLiteral("Alarm"), QString()).toLatin1());
    if (alarm.size() == 4)
        std::memcpy(s.Alarm, alarm.constData(), 4);
    const QByteArray spare = QByteArray::fromHex(ini.ReadString(r, QStringLiteral("SelfTest"), QString()).toLatin1());
    if (spare.size() == 16)
        s.SelfTestSpare = spare;
    s.Channels = std::clamp(ini.ReadInteger(r, QStringLiteral("Channels"), s.Channels), 3, 5);
    s.Running = ini.ReadBool(r, QStringLiteral("Running"), false);
    if (s.Running) {
        s.RunStart = ini.ReadString(r, QStringLiteral("RunStart"), QStringLiteral("0")).toLongLong() / 86400.0;
        s.RunRecords = ini.ReadInteger(r, QStringLiteral("RunRecords"), 0);
        s.RunChannels = std::clamp(ini.ReadInteger(r, QStringLiteral("RunChannels"), 3), 3, 5);
        // The channel count has to be read first, because the largest sample count depends on it.
        s.RunTarget = std::clamp(ini.ReadInteger(r, QStringLiteral("RunTarget"), 1), 1, MaxSampleCount(s.RunChannels));
        s.RunPeriod = ini.ReadInteger(r, QStringLiteral("RunPeriod"), 1);
        s.RunAddress = quint32(ini.ReadInteger(r, QStringLiteral("RunAddress"), FlashImage::kRingStart));
        s.RunNext = quint32(ini.ReadInteger(r, QStringLiteral("RunNext"), FlashImage::kRingStart));
        // Samples missed while the emulator was down are not made up: the next one is a period away.
        const double periodMs = std::max(1, s.RunPeriod) * 60000.0 / timeScale_;
        // The start is set back so that SampleTick falls one period from now. With 5 records and
        // 10 minutes it lies 40 minutes back, and sample 5 is due 50 minutes after it. With no
        // records yet the start itself lies one period ahead.
        s.RunStartTick = tick - qint64(std::llround((s.RunRecords - 1) * periodMs));
    }
    return true;
}
