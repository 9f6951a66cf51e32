#!/usr/bin/env python3
"""Independent probe of the recorder emulator program.

Starts the program on a pseudo-terminal, talks to it as the computer does and checks every answer
byte by byte, with its own frame check and its own frame building. Standard library only.

usage: probe.py PATH-TO-kilnar-recorder-emulator
"""

import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

PROGRAM = None
FAILURES = []
CHECKS = 0


# ---- the frame check: 16-bit shift register, feedback from bits 15, 11, 8, 6 and the data bit,
# data bits taken least significant first, seed 0x5AA5.

def check(data, reg=0x5AA5):
    for b in data:
        for i in range(8):
            f = ((reg >> 15) ^ (reg >> 11) ^ (reg >> 8) ^ (reg >> 6) ^ (b >> i)) & 1
            reg = ((reg << 1) & 0xFFFF) | f
    return reg


def check_bytes(data, reg=0x5AA5):
    return struct.pack("<H", check(data, reg))


def request(cmd, params=b""):
    return bytes([cmd, cmd ^ 0xFF]) + params


def with_check(frame):
    return frame + check_bytes(frame)


def expect(cond, what):
    global CHECKS
    CHECKS += 1
    if not cond:
        FAILURES.append(what)
        print("FAIL", what, flush=True)


def expect_eq(got, want, what):
    expect(got == want, "%s: got %r, want %r" % (what, got, want))


# ---- the emulator on a pseudo-terminal

class Emulator:
    def __init__(self, *args):
        self.dir = tempfile.mkdtemp(prefix="kilnar-probe-")
        self.link = os.path.join(self.dir, "tty")
        self.log = os.path.join(self.dir, "log.txt")
        self.args = list(args)

    def __enter__(self):
        self.proc = subprocess.Popen([PROGRAM, "--link", self.link, "--log", self.log] + self.args)
        deadline = time.monotonic() + 10
        while not os.path.islink(self.link):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("emulator did not come up: %s" % self.args)
            time.sleep(0.01)
        self.fd = os.open(self.link, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[4] = attrs[5] = termios.B38400
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        return self

    def __exit__(self, *exc):
        os.close(self.fd)
        self.stop()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode

    def send(self, data, gap=0.0):
        if gap:
            for b in data:
                os.write(self.fd, bytes([b]))
                time.sleep(gap)
        else:
            os.write(self.fd, data)

    def read(self, n, timeout=20.0):
        """Up to n bytes, waiting at most `timeout` for all of them (the default a bound that only a
        fault reaches, however loaded the machine)."""
        got = b""
        deadline = time.monotonic() + timeout
        while len(got) < n:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                got += os.read(self.fd, n - len(got))
        return got

    def quiet(self, t=0.3):
        """Whatever arrives within t seconds."""
        got = b""
        deadline = time.monotonic() + t
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return got
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                got += os.read(self.fd, 4096)

    def ask(self, frame, n, timeout=20.0):
        self.send(frame)
        return self.read(n, timeout)

    def ask_then_quiet(self, frame, n, t=0.4):
        """n bytes, waited for as any answer, and whatever follows them within t seconds: an answer
        longer than n shows in the result, a late one does not fail."""
        got = self.ask(frame, n)
        return got + self.quiet(t)

    def logged(self, text):
        """True once the emulator's log holds text."""
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return text in f.read()

    def wait_logged(self, text, seconds=20):
        deadline = time.monotonic() + seconds
        while not self.logged(text):
            if time.monotonic() > deadline:
                return False
            time.sleep(0.01)
        return True


def sht21(r0, r1):
    """Temperature and humidity of an SHT21's raw words."""
    return r0 * 0.01072509765625 - 46.85, r1 * 0.030517578125 - 6


def header_fields(h):
    flags, s, mi, hh, d, mo, y, count, period, ch = struct.unpack("<IBBBBBBHBB", h[:14])
    return dict(address=flags & 0x1FFFF, sht21=(flags >> 21) & 1, slot=flags >> 24, second=s,
                minute=mi, hour=hh, day=d, month=mo, year=y, count=count, period=period, channels=ch)


def header_ok(h):
    f = header_fields(h)
    if f["slot"] > 50:
        return False
    if not (1 <= f["month"] <= 12 and 1 <= f["day"] <= 31 and f["hour"] <= 23 and f["minute"] <= 59
            and f["second"] <= 59 and f["count"] > 0):
        return False
    if not 3 <= f["channels"] <= 5:
        return False
    return f["count"] <= 130240 // (2 * f["channels"])


def file_name(h):
    f = header_fields(h)
    return "%02d%02d%02d_%02d%02d.bin" % (f["year"], f["month"], f["day"], f["hour"], f["minute"])


def ring_samples(image, address, count, rec):
    """The samples of a process as the flash holds them: whole records, wrapping to 832."""
    out = b""
    at = address
    for _ in range(count):
        if at + rec > len(image):
            at = 832
        out += image[at:at + rec]
        at += rec
    return out


def read_table(e):
    params = e.ask(request(5), 12)
    expect_eq(len(params), 12, "parameters answer length")
    expect_eq(params[10:], check_bytes(request(5) + params[:10]), "parameters check")
    count = params[8]
    table = e.ask(b"\x05\x05", 16 * count + 2)
    reg = check(request(5) + params[:10])
    expect_eq(table[-2:], check_bytes(table[:-2], reg), "table check goes on from the parameters answer")
    return params, [table[16 * i:16 * i + 16] for i in range(count)]


# ---- the probes

def probe_check_examples():
    expect_eq(check(b"abc"), 0xDF95, "check of abc")
    expect_eq(check(b"\x01\xFE"), 0x68E9, "check of 01 FE")
    expect_eq(with_check(b"\x08\xF7"), b"\x08\xF7\x1B\xF9", "clear frame")
    expect_eq(check(b""), 0x5AA5, "check of nothing")


def probe_commands():
    work = tempfile.mkdtemp(prefix="kilnar-probe-")
    image_path = os.path.join(work, "flash.bin")
    export = os.path.join(work, "export")
    with Emulator("--generate", "3", "--channels", "4", "--samples", "20", "--period", "5",
                  "--dump-image", image_path, "--export-processes", export) as e:
        image = open(image_path, "rb").read()
        expect_eq(len(image), 131072, "image size")

        v = e.ask(request(1), 12)
        expect_eq(v[10:], check_bytes(request(1) + v[:10]), "version check")
        expect(v[2:3] == b"." and v[5:6] == b"." and v[:2].isdigit(), "version is dd.mm.yyyy: %r" % v)
        t = e.ask(request(0x11), 5)
        expect_eq(t[3:], check_bytes(request(0x11) + t[:3]), "type check")

        clock = request(2, bytes([56, 34, 12, 15, 6, 19]))
        expect_eq(e.ask(with_check(clock), 1), b"\x02", "clock echo")
        diag = e.ask(request(0x0B), 48)
        expect_eq(len(diag), 48, "diagnostics length")
        expect_eq(diag[1:6], bytes([34, 12, 15, 6, 19]), "clock runs from what was set")
        expect(56 <= diag[0] <= 58, "clock seconds %d" % diag[0])
        dh = header_fields(diag[32:48])
        expect_eq(dh["sht21"], 1, "diagnostics header tells SHT21")
        temp, rh = sht21(*struct.unpack("<HH", diag[26:30]))
        expect(15 <= temp <= 30 and 30 <= rh <= 70, "sensors at rest read %.1f C, %.1f %%" % (temp, rh))
        expect_eq(image[4], 0x21, "device block sensor code")

        params, table = read_table(e)
        expect_eq(params[8], 3, "process count")
        for k, h in enumerate(table):
            f = header_fields(h)
            expect_eq(f["slot"], k + 1, "slot number of entry %d" % k)
            expect(header_ok(h), "entry %d passes the header rule" % k)
            expect_eq((f["count"], f["channels"], f["period"]), (20, 4, 5), "entry %d shape" % k)
            expect_eq(image[16 * (k + 1):16 * (k + 2)], h, "entry %d is slot %d of the image" % (k, k))
        expect_eq(image[16 * 4:16 * 5], b"\xFF" * 16, "an unused slot is erased")

        for k, h in enumerate(table):
            n = k + 1
            got = e.ask(request(6, bytes([n])), 18)
            expect_eq(got, h + check_bytes(request(6, bytes([n])) + h), "header of slot %d" % n)
            f = header_fields(h)
            samples = e.ask(b"\x06\x06", 2 * f["count"] * f["channels"])
            expect_eq(samples, ring_samples(image, f["address"], f["count"], 2 * f["channels"]),
                      "samples of slot %d are the ring's" % n)
            exported = open(os.path.join(export, file_name(h)), "rb").read()
            expect_eq(exported, h + samples, "exported file of slot %d" % n)
        e.ask(request(6, b"\x01"), 18)
        e.send(b"\x00\x00")
        expect_eq(e.ask(b"\x06\x06", 1, 0.3), b"", "no samples after a skip")
        expect_eq(e.ask_then_quiet(request(6, b"\x09"), 1), b"\xFF", "empty slot declined")

        job = request(4, bytes([0x5A, 0x00, 0xA1, 0x05, 0x01]))
        expect_eq(e.ask(with_check(job), 1), b"\x04", "job write echo")
        got = e.ask(request(3), 7)
        expect_eq(got, bytes([0x5A, 0x00, 0xA1, 0x05, 0x01]) + check_bytes(request(3) + got[:5]), "job read")

        got = e.ask(request(9), 10)
        expect_eq(got[8:], check_bytes(request(9) + got[:8]), "calibration check")
        cal = request(0x0A, struct.pack("<ff", 0.5, 0.5))
        expect_eq(e.ask(with_check(cal), 1), b"\x0A", "calibration write echo")
        expect_eq(e.ask(request(9), 10)[:8], struct.pack("<ff", 0.5, 0.5), "calibration read back")

        # The whole flash, block by block.
        e.send(request(0x0C))
        dumped = b""
        for block in range(512):
            addr = struct.pack("<I", block * 256)[:3]
            got = e.ask(addr, 2)
            if got != check_bytes(addr):
                expect_eq(got, check_bytes(addr), "address check of block %d" % block)
                break
            got = e.ask(b"\x0C\x0C", 258)
            if got[256:] != check_bytes(got[:256]):
                expect_eq(got[256:], check_bytes(got[:256]), "block check of block %d" % block)
                break
            dumped += got[:256]
        e.send(b"\xFF\xFF\xFF")
        expect_eq(dumped, image, "dump equals the image file")
        expect_eq(len(e.ask(request(1), 12)), 12, "requests after the dump")

        # Delete the first process: the table closes up and renumbers.
        expect_eq(e.ask(request(7, b"\x01"), 2), check_bytes(request(7, b"\x01")), "delete answer")
        expect_eq(e.ask(b"\x07\x07", 1), b"\x07", "delete echo")
        _, after = read_table(e)
        expect_eq(len(after), 2, "count after delete")
        expect_eq([header_fields(h)["slot"] for h in after], [1, 2], "slot numbers after delete")
        expect_eq([h[4:] for h in after], [h[4:] for h in table[1:]], "later entries moved down")

        # Start and stop: stopped within its start delay a registration leaves nothing.
        expect_eq(e.ask(request(0x0D, b"\x3F\x5A"), 2), b"\x0D\x0D", "start delayed")
        expect_eq(e.ask(request(0x0E, b"\xC0\xA5"), 2), b"\x0E\x0E", "stop delayed")
        _, after = read_table(e)
        expect_eq(len(after), 2, "no process from a registration without samples")
        job = request(4, bytes([0, 0, 0xA1, 0x05, 0x01]))
        expect_eq(e.ask(with_check(job), 1), b"\x04", "job without delay")
        expect_eq(e.ask(request(0x0D, b"\x3F\x5A"), 2), b"\x0D\x0D", "start")
        expect_eq(e.ask(request(0x0D, b"\x3F\x5A"), 2), b"\x0D\x01", "start when running")
        expect_eq(e.ask(request(0x0E, b"\xC0\xA5"), 2), b"\x0E\x0E", "stop")
        expect_eq(e.ask(request(0x0E, b"\xC0\xA5"), 2), b"\x0E\x00", "stop when stopped")
        _, after = read_table(e)
        expect_eq(len(after), 3, "the stopped registration is a process")

        # Clear; a clear with a bad check gets no answer.
        expect_eq(e.ask(b"\x08\xF7\x1B\xFA", 1, 0.3), b"", "bad check, no answer")
        expect_eq(e.ask(with_check(b"\x08\xF7"), 1), b"\x08", "clear echo")
        expect_eq(e.ask(request(5), 12)[8], 0, "count after clear")

        # A byte every 2 ms, noise in front, a request forgotten after a second of silence.
        e.send(b"\x55\xAA\x01\xFE", gap=0.002)
        expect_eq(len(e.read(12)), 12, "version asked a byte at a time behind noise")
        # The silence is measured between the bytes as the emulator takes them in: three times the
        # second, so that a late wake of the emulator cannot shorten it below.
        e.send(b"\x03")
        time.sleep(3)
        expect_eq(e.ask(b"\xFC", 7, 0.3), b"", "half a request forgotten after silence")
        expect_eq(len(e.ask(request(3), 7)), 7, "then answered again")
        expect_eq(e.stop(), 0, "stops on SIGTERM")
    expect(not os.path.lexists(e.link), "link removed on exit")


def probe_registration():
    # One minute is 10 ms: a 30-sample job ends by itself.
    with Emulator("--time-scale", "6000", "--channels", "5") as e:
        job = request(4, struct.pack("<hHB", 0, 30, 1))
        expect_eq(e.ask(with_check(job), 1), b"\x04", "job written")
        expect_eq(e.ask(request(0x0D, b"\x3F\x5A"), 2), b"\x0D\x0D", "started")
        expect(e.wait_logged("registration complete"), "registration ends by itself")
        _, table = read_table(e)
        expect_eq(len(table), 1, "registration finished into a slot")
        if table:
            f = header_fields(table[0])
            expect_eq((f["count"], f["channels"], f["period"], f["slot"]), (30, 5, 1, 1), "its header")
            e.ask(request(6, b"\x01"), 18)
            s = e.ask(b"\x06\x06", 300)
            words = struct.unpack("<150H", s)
            expect(words[0] < words[5 * 29], "temperature word rises")
            expect(words[2] > words[5 * 29 + 2], "shrinkage falls")
            for i in range(30):
                temp, rh = sht21(words[5 * i], words[5 * i + 1])
                tc1 = struct.unpack("<h", struct.pack("<H", words[5 * i + 3]))[0] / 256
                if not (15 <= temp <= 80 and 20 <= rh <= 90 and abs(tc1 - temp) < 5):
                    expect(False, "sample %d reads %.1f C, %.1f %%, thermocouple %.1f C" % (i, temp, rh, tc1))
                    break
        expect_eq(e.ask(request(0x0E, b"\xC0\xA5"), 2), b"\x0E\x00", "already stopped")


def probe_counted_faults():
    work = tempfile.mkdtemp(prefix="kilnar-probe-")
    scenario = os.path.join(work, "faults.txt")
    with open(scenario, "w") as f:
        f.write("""# one of each counted fault
silence 01 2
corrupt 11
corrupt 02
split 03 3 600
decline 2
stall-samples 5
bad-table-checksum
cut-table 1
dump-bad-address-checksum 2
dump-bad-block-checksum
dump-silent-block 1 256
start-answer garbage
stop-answer garbage
sensor-disconnected
clock-offset 31
short-diagnostics 30
delete-echo-extra AA 55
delete-echo-silent
""")
    with Emulator("--generate", "3", "--samples", "10", "--scenario", scenario) as e:
        expect_eq(e.ask(request(1), 12, 0.3), b"", "silence 1 of 2")
        expect_eq(e.ask(request(1), 12, 0.3), b"", "silence 2 of 2")
        v = e.ask(request(1), 12)
        expect_eq(v[10:], check_bytes(request(1) + v[:10]), "answered after the silences")

        t = e.ask(request(0x11), 5)
        expect(t[3:] != check_bytes(request(0x11) + t[:3]), "corrupt type check")
        t = e.ask(request(0x11), 5)
        expect_eq(t[3:], check_bytes(request(0x11) + t[:3]), "type check right again")

        clock = with_check(request(2, bytes([0, 0, 10, 1, 2, 20])))
        expect(e.ask(clock, 1) != b"\x02", "wrong clock echo")
        expect_eq(e.ask(clock, 1), b"\x02", "right clock echo")

        # The split answer's gap of 600 ms: the whole answer takes at least that long from the
        # request (a loaded machine only makes it longer).
        t0 = time.monotonic()
        e.send(request(3))
        first = e.read(3)
        rest = e.read(4)
        took = time.monotonic() - t0
        expect_eq((len(first), len(rest)), (3, 4), "split job answer")
        expect(took >= 0.55, "split answer took %.2f s" % took)
        expect(e.logged("answer split after 3 bytes, 600 ms gap"), "the split noted in the log")

        expect_eq(e.ask_then_quiet(request(6, b"\x02"), 1), b"\xFF", "slot 2 declined")
        e.ask(request(6, b"\x01"), 18)
        expect_eq(len(e.ask_then_quiet(b"\x06\x06", 5 * 6)), 5 * 6, "samples stall after 5 records")
        e.ask(request(6, b"\x01"), 18)
        expect_eq(len(e.ask(b"\x06\x06", 60)), 60, "all samples the next time")

        # Table: cut after one entry, then a bad check, then right.
        p = e.ask(request(5), 12)
        expect_eq(len(e.ask_then_quiet(b"\x05\x05", 16)), 16, "table cut after one entry")
        p = e.ask(request(5), 12)
        t = e.ask(b"\x05\x05", 50)
        expect(t[48:] != check_bytes(t[:48], check(request(5) + p[:10])), "bad table check")
        p = e.ask(request(5), 12)
        t = e.ask(b"\x05\x05", 50)
        expect_eq(t[48:], check_bytes(t[:48], check(request(5) + p[:10])), "table check right again")

        # Dump faults.
        e.send(request(0x0C))
        a = b"\x00\x00\x00"
        expect(e.ask(a, 2) != check_bytes(a), "bad address check 1")
        expect(e.ask(a, 2) != check_bytes(a), "bad address check 2")
        expect_eq(e.ask(a, 2), check_bytes(a), "address check right")
        b = e.ask(b"\x0C\x0C", 258)
        expect(len(b) == 258 and b[256:] != check_bytes(b[:256]), "bad block check")
        e.ask(a, 2)
        b = e.ask(b"\x0C\x0C", 258)
        expect_eq(b[256:], check_bytes(b[:256]), "block check right again")
        a = b"\x00\x01\x00"
        expect_eq(e.ask(a, 2), check_bytes(a), "second block address")
        expect_eq(e.ask(b"\x0C\x0C", 258, 0.4), b"", "silent block")
        e.ask(a, 2)
        b = e.ask(b"\x0C\x0C", 258)
        expect_eq(b[256:], check_bytes(b[:256]), "block answered again")
        e.send(b"\xFF\xFF\xFF")

        expect_eq(e.ask(request(0x0D, b"\x3F\x5A"), 2), b"\x5A\xC3", "garbage start answer")
        expect_eq(e.ask(request(0x0D, b"\x3F\x5A"), 2), b"\x0D\x0D", "then started")
        expect_eq(e.ask(request(0x0E, b"\xC0\xA5"), 2), b"\xA5\x3C", "garbage stop answer")
        expect_eq(e.ask(request(0x0E, b"\xC0\xA5"), 2), b"\x0E\x0E", "then stopped")

        e.ask(clock, 1)
        expect_eq(len(e.ask_then_quiet(request(0x0B), 30)), 30, "short diagnostics")
        d = e.ask(request(0x0B), 48)
        expect_eq(d[26:30], b"\xFF\x7F\xFF\xFF", "disconnected sensor words")
        recorder = time.mktime((2000 + d[5], d[4], d[3], d[2], d[1], d[0], 0, 0, -1))
        since_set = time.mktime((2020, 2, 1, 10, 0, 0, 0, 0, -1))
        expect(31 <= recorder - since_set <= 33, "clock 31 s off: %d" % (recorder - since_set))

        expect_eq(e.ask(request(7, b"\x01"), 2), check_bytes(request(7, b"\x01")), "delete answer")
        expect_eq(e.ask(b"\x07\x07", 3, 0.4), b"", "delete without echo")
        e.ask(request(7, b"\x01"), 2)
        expect_eq(e.ask(b"\x07\x07", 3), b"\xAA\x55\x07", "extra bytes before the echo")
        expect_eq(e.ask(request(5), 12)[8], 2, "two deleted, one left and one registered")


def probe_lasting_faults():
    with Emulator("--generate", "2", "--samples", "5", "--fault", "process-count 50",
                  "--fault", "firmware 26.03.2012", "--fault", "device-type 2 0 1",
                  "--fault", "start-answer running *", "--fault", "stop-answer stopped *",
                  "--fault", "silence 0B *", "--sensor", "sht15") as e:
        expect_eq(e.ask(request(5), 12)[8], 50, "process count 50")
        expect_eq(e.ask(request(1), 12)[:10], b"26.03.2012", "firmware date variant")
        expect_eq(e.ask(request(0x11), 5)[:3], b"201", "device type variant")
        for _ in range(2):
            expect_eq(e.ask(request(0x0D, b"\x3F\x5A"), 2), b"\x0D\x01", "already running")
            expect_eq(e.ask(request(0x0E, b"\xC0\xA5"), 2), b"\x0E\x00", "already stopped")
        expect_eq(e.ask(request(0x0B), 48, 0.3), b"", "diagnostics silenced")
        e.ask(request(6, b"\x01"), 18)
        h = e.ask(request(6, b"\x01"), 18)
        expect_eq(header_fields(h)["sht21"], 0, "SHT15 processes")


def probe_pacing():
    with Emulator("--generate", "1", "--channels", "5", "--samples", "400", "--pace") as e:
        e.ask(request(6, b"\x01"), 18)
        t0 = time.monotonic()
        got = e.ask(b"\x06\x06", 4000, 60)
        took = time.monotonic() - t0
        expect_eq(len(got), 4000, "paced samples")
        # 4000 bytes at 3840 bytes a second: no sooner (a loaded machine only makes it later).
        expect(took >= 0.95, "4000 bytes took %.2f s at 38400 baud" % took)


def probe_state_file():
    work = tempfile.mkdtemp(prefix="kilnar-probe-")
    state = os.path.join(work, "rec.bin")
    with Emulator("--image", state, "--generate", "4", "--samples", "7") as e:
        job = request(4, struct.pack("<hHB", 30, 123, 7))
        e.ask(with_check(job), 1)
    expect_eq(os.path.getsize(state), 131072, "image saved on exit")
    with Emulator("--image", state) as e:
        expect_eq(e.ask(request(5), 12)[8], 4, "processes loaded")
        got = e.ask(request(3), 7)
        expect_eq(got[:5], struct.pack("<hHB", 30, 123, 7), "job loaded")


def probe_device():
    # An existing tty: the slave of a pseudo-terminal pair the probe holds.
    import pty
    import tty
    master, slave = pty.openpty()
    # Raw before the program starts: a loaded machine may start it after the request is written,
    # and a cooked line would echo the request back ahead of the answer.
    tty.setraw(slave)
    proc = subprocess.Popen([PROGRAM, "--device", os.ttyname(slave), "--quiet"])
    try:
        time.sleep(0.3)
        os.write(master, request(1))
        got = b""
        deadline = time.monotonic() + 20
        while len(got) < 12 and time.monotonic() < deadline:
            r, _, _ = select.select([master], [], [], 0.1)
            if r:
                got += os.read(master, 64)
        expect_eq(got[10:], check_bytes(request(1) + got[:10]), "version over --device")
    finally:
        proc.send_signal(signal.SIGTERM)
        expect_eq(proc.wait(10), 0, "--device stops on SIGTERM")
        os.close(master)
        os.close(slave)


def main():
    global PROGRAM
    PROGRAM = os.path.abspath(sys.argv[1])
    for probe in (probe_check_examples, probe_commands, probe_registration, probe_counted_faults,
                  probe_lasting_faults, probe_pacing, probe_state_file, probe_device):
        t0 = time.monotonic()
        try:
            probe()
        except Exception as exc:  # a crash is a failure of that probe, the others still run
            FAILURES.append("%s: %r" % (probe.__name__, exc))
            print("FAIL", probe.__name__, repr(exc), flush=True)
        print("%-24s %.2f s" % (probe.__name__, time.monotonic() - t0), flush=True)
    print("%d checks, %d failed" % (CHECKS, len(FAILURES)))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
