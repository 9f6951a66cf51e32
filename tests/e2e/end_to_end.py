#!/usr/bin/env python3
"""The program end to end under a real X display.

The recorder emulator program serves a recorder with processes of three, four and five channels on
a pseudo-terminal; kilnar starts in a fresh program folder whose Kilnar.ini maps COM1 to it. The
read one second after start-up must fill Data/ with files equal byte for byte to what the emulator
exports; SIGTERM must end the program with exit code 0 and leave its geometry in Kilnar.ini. A
second start, with the chart in place of the data table, must read nothing anew. A screenshot of
the main window is kept from each start (list and table, list and chart).

Third start: a FIFO named like a process in Data and SIGTERM in the middle of a paced read, which
must leave no temporary process file and every archived file whole.

Run under an X server (xvfb-run). Standard library only, plus ImageMagick's import and identify.

usage: end_to_end.py BIN-DIR ARTEFACT-DIR
"""

import filecmp
import os
import shutil
import signal
import stat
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
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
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


def screenshot(name):
    """The main window's part of the screen (no window manager: the window stands where it asked to)."""
    shot = os.path.join(ARTEFACTS, name)
    if os.path.exists(shot):
        os.remove(shot)
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (WIDTH, HEIGHT, LEFT, TOP), "+repage",
                    shot], check=True, timeout=20)
    colours = subprocess.run(["identify", "-format", "%k", shot], capture_output=True, text=True,
                             timeout=20).stdout.strip()
    expect(colours.isdigit() and int(colours) > 16, "%s shows a drawn window (%s colours)" % (name, colours))
    print("screenshot", shot, flush=True)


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
        if not wait_for(lambda: os.path.islink(link), 10, "the emulator's pseudo-terminal"):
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
        if not wait_for(lambda: os.path.islink(link), 10, "the emulator's pseudo-terminal, third start"):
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
