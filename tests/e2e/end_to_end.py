#!/usr/bin/env python3
"""The program end to end under a real X display.

The recorder emulator program serves a recorder with processes of three, four and five channels on
a pseudo-terminal; kilnar starts in a fresh program folder whose Kilnar.ini maps COM1 to it. The
read one second after start-up must fill Data/ with files equal byte for byte to what the emulator
exports; SIGTERM must end the program with exit code 0 and leave its geometry in Kilnar.ini. A
second start, with the chart in place of the data table, must read nothing anew; then the emulator
is stopped and started again on the same path with one process more, as a recorder whose cable is
pulled out and plugged in again, and Ctrl+R (xdotool) must read that process without the port being
chosen again. A screenshot of the main window is kept from each start (list and table, list and chart).

Between the first start's read and its end, File, Print Report is chosen with xdotool: the preview
window must open (its screenshot is kept as preview.png), and the report exported from the
preview's context menu through the PDF dialog and the save dialog (a typed path) must hold every
sample of the selected process, the dates and times worked out from its process header as the
data table writes them, each exactly once (pdftotext). The PDF is kept as report.pdf.

Third start: a FIFO named like a process in Data and SIGTERM in the middle of a paced read, which
must leave no temporary process file and every archived file whole.

Run under an X server (xvfb-run) with no window manager: each window is focused with xdotool before
keys go to it. Standard library only, plus ImageMagick's import and identify, xdotool and
pdftotext.

usage: end_to_end.py BIN-DIR ARTEFACT-DIR
"""

import datetime
import filecmp
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time

BIN, ARTEFACTS = sys.argv[1], sys.argv[2]
KILNAR = os.path.join(BIN, "kilnar")
EMULATOR = os.path.join(BIN, "kilnar-recorder-emulator")
FAILURES = []

# (channels, samples, period in minutes) of the recorder's processes, oldest first.
PROCESSES = [(3, 400, 10), (4, 300, 5), (5, 250, 15), (3, 1500, 2)]
# Where the main window stands on the 1280x1024 screen.
LEFT, TOP, WIDTH, HEIGHT = 0, 0, 960, 720


def expect(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL", what, flush=True)


def wait_for(predicate, seconds, what):
    """Polls until predicate holds; false after the time, a failure unless what is None."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    if predicate():
        return True
    if what is not None:
        expect(False, "timed out after %d s: %s" % (seconds, what))
    return False


def read_ini(path):
    """Sections of a Windows INI file (keys and sections case-insensitive), as the program writes it."""
    sections, current = {}, None
    with open(path, "rb") as f:
        text = f.read().decode("cp1251")
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1].lower(), {})
        elif current is not None and "=" in line:
            key, value = line.split("=", 1)
            current[key.strip().lower()] = value
    return sections


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def set_ini(path, section, key, value):
    """Sets one key of a Windows INI file as the program keeps it (CRLF, Windows-1251, other lines kept)."""
    with open(path, "rb") as f:
        lines = f.read().decode("cp1251").splitlines()
    out, current, done = [], None, False
    for line in lines:
        s = line.strip()
        if s.startswith("["):
            if current == section.lower() and not done:
                out.append("%s=%s" % (key, value))
                done = True
            current = s[1:-1].lower()
        elif current == section.lower() and s.split("=", 1)[0].strip().lower() == key.lower():
            if not done:
                out.append("%s=%s" % (key, value))
                done = True
            continue
        out.append(line)
    if not done:
        if current != section.lower():
            out.append("[%s]" % section)
        out.append("%s=%s" % (key, value))
    with open(path, "wb") as f:
        f.write(("\r\n".join(out) + "\r\n").encode("cp1251"))


def shoot_drawn(window, shot, name, crop=()):
    """Screenshots of the window until one shows it drawn (more than 16 colours), however long the
    program takes to draw on a loaded machine; a failure once the time is up."""
    colours = []

    def drawn():
        if os.path.exists(shot):
            os.remove(shot)
        subprocess.run(["import", "-window", window] + list(crop) + [shot], check=True, timeout=20)
        colours[:] = [subprocess.run(["identify", "-format", "%k", shot], capture_output=True, text=True,
                                     timeout=20).stdout.strip()]
        return colours[0].isdigit() and int(colours[0]) > 16
    if wait_for(drawn, 60, name + " showing a drawn window"):
        print("screenshot", shot, flush=True)
    else:
        print("the last screenshot had %s colours" % colours, flush=True)


def screenshot(name):
    """The main window's part of the screen (no window manager: the window stands where it asked to)."""
    shoot_drawn("root", os.path.join(ARTEFACTS, name), name,
                ["-crop", "%dx%d+%d+%d" % (WIDTH, HEIGHT, LEFT, TOP), "+repage"])


def xdotool(*args):
    return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True, timeout=20).stdout


def program_windows(pid):
    """The visible top-level windows of the program, by id."""
    return set(xdotool("search", "--onlyvisible", "--pid", str(pid)).split())


def wait_new_window(pid, known, seconds, what):
    """A window of the program that was not among known; None after the time."""
    found = []

    def appeared():
        found[:] = sorted(program_windows(pid) - known)
        return bool(found)
    if not wait_for(appeared, seconds, what):
        return None
    return found[0]


def focus(window):
    """No window manager gives focus: take it, and wait until the program has it."""
    xdotool("windowfocus", "--sync", window)
    time.sleep(0.3)


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "120"] + list(names), check=True, timeout=20)
    time.sleep(0.3)


def process_samples(path):
    """Channel count, start and the date and time texts of every sample of a process file, as the
    data table writes them, from its header: start, period in minutes, count."""
    with open(path, "rb") as f:
        header = f.read(16)
    _flags, second, minute, hour, day, month, year, count, period, channels = struct.unpack("<I6BHBB", header[:14])
    start = datetime.datetime(2000 + year, month, day, hour, minute, second)
    samples = []
    for i in range(count):
        t = start + datetime.timedelta(minutes=period * i)
        samples.append((t.strftime("%d.%m.%y"), t.strftime("%H:%M")))
    return channels, start, samples


def print_report(kilnar, data):
    """File, Print Report; the preview's screenshot; PDF export from its context menu; closing it.
    Answers the exported file, or None."""
    pid = kilnar.pid
    windows = program_windows(pid)
    main = next((w for w in windows if xdotool("getwindowname", w).strip() == "Autonomous Recorder"), None)
    expect(main is not None, "the main window is found by its title (windows %s)" % sorted(windows))
    if main is None:
        return None
    # The File menu is the menu bar's first entry; Print Report its third command.
    focus(main)
    xdotool("mousemove", str(LEFT + 18), str(TOP + 10), "click", "1")
    menu = wait_new_window(pid, windows, 30, "the File menu")
    keys("Down", "Down", "Down", "Return")
    preview = wait_new_window(pid, windows | {menu}, 30, "the preview window")
    if preview is None:
        return None
    print("preview window", xdotool("getwindowname", preview).strip(), flush=True)

    # Context menu: Print, Open, Save, Export, Find. The export menu opens on its first entry and
    # ends with PDF file..., HTML document... and RTF document...: three steps up (round its end)
    # reach PDF. Preparation starts after the window opens, and its commands stay disabled until
    # it ends: the menus are closed and opened again until the export menu comes up.
    pdf = os.path.join(ARTEFACTS, "report.pdf")
    if os.path.exists(pdf):
        os.remove(pdf)
    geometry = xdotool("getwindowgeometry", preview)
    m = re.search(r"Position: (\d+),(\d+).*Geometry: (\d+)x(\d+)", geometry, re.S)
    x, y, w, h = (int(v) for v in m.groups()) if m else (LEFT, TOP, 800, 600)
    opened = []

    def export_menu_opens():
        focus(preview)
        known = program_windows(pid)
        xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "3")
        menu = wait_new_window(pid, known, 30, "the preview's context menu")
        if menu is None:
            return True
        keys("Down", "Down", "Down", "Down", "Right")
        # The submenu is a window of its own; a disabled Export opens none.
        if wait_for(lambda: program_windows(pid) - known - {menu}, 2, None):
            opened.append(True)
            return True
        # One Escape for each menu still open, each after the last has closed: none may reach the
        # preview, where it would end the preparation.
        extra = program_windows(pid) - known
        while extra:
            keys("Escape")
            if not wait_for(lambda: len(program_windows(pid) - known) < len(extra), 30, "a menu closing on Escape"):
                return True
            extra = program_windows(pid) - known
        return False
    wait_for(export_menu_opens, 90, "the preview's export menu (preparation ending)")
    if not opened:
        return None
    # The menus are windows too: what is open now is not the dialog.
    known = program_windows(pid)
    keys("Up", "Up", "Up", "Return")
    dialog = wait_new_window(pid, known, 30, "the PDF export dialog")
    if dialog is None:
        return None
    print("export dialog", xdotool("getwindowname", dialog).strip(), flush=True)
    focus(dialog)
    keys("Return")
    save = wait_new_window(pid, known | {dialog}, 30, "the save dialog")
    if save is None:
        return None
    print("save dialog", xdotool("getwindowname", save).strip(), flush=True)
    focus(save)
    keys("ctrl+a")
    subprocess.run(["xdotool", "type", "--delay", "30", pdf], check=True, timeout=60)
    keys("Return")
    # The file is whole once it ends with the end-of-file marker, written last; then Escape closes
    # the preview.
    def pdf_whole():
        if save in program_windows(pid) or not os.path.exists(pdf):
            return False
        with open(pdf, "rb") as f:
            return f.read().rstrip().endswith(b"%%EOF")
    wait_for(pdf_whole, 60, "the export writing " + pdf)
    shoot_drawn(preview, os.path.join(ARTEFACTS, "preview.png"), "preview.png")
    focus(preview)
    keys("Escape")
    wait_for(lambda: preview not in program_windows(pid), 20, "the preview closing on Escape")
    expect(kilnar.poll() is None, "the program runs on after the preview closed")
    return pdf


def check_report(pdf, data):
    """Every sample of the selected process (the list's last row: the newest) once in the report's
    text. The 3-channel report prints date and time in cells side by side, the 4-channel one in one
    cell ("date, time"), the 5-channel one the time alone (counted as often as the process has it)."""
    names = sorted(n for n in os.listdir(data) if n.endswith(".bin"))
    newest = max(names, key=lambda n: process_samples(os.path.join(data, n))[1])
    channels, _start, samples = process_samples(os.path.join(data, newest))
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True,
                          timeout=60).stdout
    # The title's start ("Date & time: dd.mm.yy, hh:mm" in the 4-channel report) does not count.
    text = "\n".join(line for line in text.splitlines() if "Date & time:" not in line)
    separator = {3: r"\s+", 4: r", "}.get(channels)
    times = {}
    for _date, clock in samples:
        times[clock] = times.get(clock, 0) + 1
    missing = []
    for date, clock in samples:
        if separator is None:
            pattern, wanted = r"(?<![0-9:])(?<!, )%s(?![0-9:])" % re.escape(clock), times[clock]
        else:
            pattern, wanted = r"(?<![0-9.])%s%s%s(?![0-9:])" % (re.escape(date), separator, re.escape(clock)), 1
        found = len(re.findall(pattern, text))
        if found != wanted:
            missing.append("%s %s: %d times" % (date, clock, found))
    expect(not missing, "report.pdf holds each of the %d samples once: %s" % (len(samples), missing[:5]))
    print("report.pdf holds %d samples of %s" % (len(samples) - len(missing), newest), flush=True)


def run_program(home, what):
    env = dict(os.environ, KILNAR_HOME=home)
    env.pop("QT_QPA_PLATFORM", None)
    log = open(os.path.join(ARTEFACTS, "kilnar-%s.log" % what), "wb")
    return subprocess.Popen([KILNAR], env=env, stdout=log, stderr=subprocess.STDOUT)


def terminate(kilnar, ini_path):
    """SIGTERM closes the window as the user would: exit code 0, the geometry written."""
    kilnar.send_signal(signal.SIGTERM)
    try:
        code = kilnar.wait(20)
    except subprocess.TimeoutExpired:
        code = None
    expect(code == 0, "the program ends with code 0 on SIGTERM (got %s)" % code)
    form = read_ini(ini_path).get("formmain", {})
    geometry = {k: form.get(k, "").strip() for k in ("maximized", "left", "top", "width", "height")}
    expect(geometry == {"maximized": "0", "left": str(LEFT), "top": str(TOP), "width": str(WIDTH),
                        "height": str(HEIGHT)}, "Kilnar.ini [FormMain] holds the window's geometry: %s" % geometry)


def main():
    if not os.environ.get("DISPLAY"):
        print("no X display: run under xvfb-run", file=sys.stderr)
        return 2
    os.makedirs(ARTEFACTS, exist_ok=True)
    work = tempfile.mkdtemp(prefix="kilnar-e2e-")
    home = os.path.join(work, "home")
    ini_path = os.path.join(home, "Kilnar.ini")
    data = os.path.join(home, "Data")
    exported = os.path.join(work, "export")
    image = os.path.join(work, "recorder.bin")
    link = os.path.join(work, "recorder-tty")
    emulator_log = os.path.join(ARTEFACTS, "emulator.log")
    os.makedirs(home)
    if os.path.exists(emulator_log):
        os.remove(emulator_log)
    emulator = kilnar = None
    try:
        for channels, samples, period in PROCESSES:
            subprocess.run([EMULATOR, "--quiet", "--image", image, "--generate", "1", "--channels", str(channels),
                            "--samples", str(samples), "--period", str(period)], check=True, timeout=30)
        emulator = subprocess.Popen([EMULATOR, "--image", image, "--link", link, "--export-processes", exported,
                                     "--log", emulator_log])
        if not wait_for(lambda: os.path.islink(link), 30, "the emulator's pseudo-terminal"):
            return 1
        expected = sorted(n for n in os.listdir(exported) if n.endswith(".bin"))
        expect(len(expected) == len(PROCESSES), "the emulator exports %d processes" % len(expected))

        def data_equals_export(when):
            got = sorted(n for n in os.listdir(data) if n.endswith(".bin") and os.path.isfile(os.path.join(data, n))) \
                if os.path.isdir(data) else []
            expect(got == expected, "%s: Data/ holds %s, the emulator exports %s" % (when, got, expected))
            for name in expected:
                a, b = os.path.join(exported, name), os.path.join(data, name)
                expect(os.path.exists(b) and filecmp.cmp(a, b, shallow=False),
                       "%s: %s equals the emulator's export" % (when, name))

        # First start: a program folder as a user would have it after choosing English, with the data
        # table shown under the list. The read one second after start-up takes every process.
        with open(ini_path, "wb") as f:
            f.write(("[Config]\r\nLangId=Eng\r\nCOMPortNumber=1\r\n\r\n"
                     "[FormMain]\r\nMaximized=0\r\nLeft=%d\r\nTop=%d\r\nWidth=%d\r\nHeight=%d\r\nGraphVisible=0\r\n\r\n"
                     "[Ports]\r\nCOM1=%s\r\n" % (LEFT, TOP, WIDTH, HEIGHT, link)).encode("cp1251"))
        started = time.monotonic()
        kilnar = run_program(home, "first")

        # Each file is written under a temporary name and renamed when whole; its note follows it.
        def read_done():
            names = set(os.listdir(data)) if os.path.isdir(data) else set()
            return all(n in names and n[:-4] + ".note" in names for n in expected) or kilnar.poll() is not None
        wait_for(read_done, 40, "the start-up read filling Data/")
        expect(kilnar.poll() is None, "the program is still running after the read")
        print("read after %.1f s" % (time.monotonic() - started), flush=True)
        data_equals_export("first start")
        # Let the window draw the selected process.
        time.sleep(1.5)
        screenshot("main-window-table.png")
        pdf = print_report(kilnar, data)
        if pdf is not None:
            check_report(pdf, data)
        terminate(kilnar, ini_path)
        expect(read_ini(ini_path).get("ports", {}).get("com1") == link, "the [Ports] mapping is kept")

        # Second start with the chart shown: the read finds every process archived and skips each one.
        set_ini(ini_path, "FormMain", "GraphVisible", "1")
        kilnar = run_program(home, "second")

        def skips():
            with open(emulator_log, encoding="utf-8", errors="replace") as f:
                return sum(1 for line in f if line.rstrip().endswith("skip"))
        wait_for(lambda: skips() >= len(PROCESSES) or kilnar.poll() is not None, 40,
                 "the second read skipping every process")
        expect(kilnar.poll() is None, "the program is still running after the second read")
        data_equals_export("second start")

        # The recorder pulled out and plugged in again: the emulator stopped, one process added to
        # its image, and started again on the same path; Ctrl+R in the main window reads that process.
        stop(emulator)
        subprocess.run([EMULATOR, "--quiet", "--image", image, "--generate", "1", "--channels", "3",
                        "--samples", "120", "--period", "7"], check=True, timeout=30)
        shutil.rmtree(exported)
        emulator = subprocess.Popen([EMULATOR, "--image", image, "--link", link, "--export-processes", exported,
                                     "--log", emulator_log])
        if not wait_for(lambda: os.path.islink(link), 30, "the emulator's pseudo-terminal, started again"):
            return 1
        expected = sorted(n for n in os.listdir(exported) if n.endswith(".bin"))
        expect(len(expected) == len(PROCESSES) + 1, "the emulator started again exports %d processes" % len(expected))
        main_window = next((w for w in program_windows(kilnar.pid)
                            if xdotool("getwindowname", w).strip() == "Autonomous Recorder"), None)
        expect(main_window is not None, "the main window is found by its title")
        if main_window is not None:
            focus(main_window)
            keys("ctrl+r")

            def replugged_read_done():
                names = set(os.listdir(data))
                return all(n in names and n[:-4] + ".note" in names for n in expected) or kilnar.poll() is not None
            wait_for(replugged_read_done, 40, "Ctrl+R reading the recorder plugged in again")
            data_equals_export("Ctrl+R after the recorder was plugged in again")
        time.sleep(1.5)
        screenshot("main-window-chart.png")
        terminate(kilnar, ini_path)
        stop(emulator)

        # Third start: a FIFO named like a process in Data, and a recorder with one more, long process
        # answering at the line's real pace (read first, as the newest). The program must start past
        # the FIFO and, on SIGTERM in the middle of the long process, leave no temporary file behind.
        subprocess.run([EMULATOR, "--quiet", "--image", image, "--generate", "1", "--channels", "5",
                        "--samples", "20000", "--period", "1"], check=True, timeout=30)
        if os.path.lexists(link):
            os.remove(link)
        emulator = subprocess.Popen([EMULATOR, "--image", image, "--link", link, "--pace", "--log", emulator_log])
        if not wait_for(lambda: os.path.islink(link), 30, "the emulator's pseudo-terminal, third start"):
            return 1
        fifo = os.path.join(data, "991231_2359.bin")
        os.mkfifo(fifo)
        kilnar = run_program(home, "third")

        def temporary_files():
            return [n for n in os.listdir(data) if n.endswith(".b")]
        wait_for(lambda: temporary_files() or kilnar.poll() is not None, 40,
                 "the third read writing the long process under its temporary name")
        expect(kilnar.poll() is None, "the program starts and reads with a FIFO in Data")
        terminate(kilnar, ini_path)
        expect(temporary_files() == [], "no temporary process file after SIGTERM: %s" % temporary_files())
        data_equals_export("after SIGTERM during a read")
        expect(os.path.exists(fifo) and stat.S_ISFIFO(os.stat(fifo).st_mode), "the FIFO is left alone")
    finally:
        if kilnar is not None:
            stop(kilnar)
        if emulator is not None:
            stop(emulator)
        shutil.rmtree(work, ignore_errors=True)

    if FAILURES:
        print("%d failure(s)" % len(FAILURES))
        return 1
    print("end to end: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
