#!/usr/bin/env python3
"""The program end to end under a real X display.

The recorder emulator program serves a recorder with processes of three, four and five channels on
a pseudo-terminal; kilnar starts in a fresh program folder whose Kilnar.ini maps COM1 to it. The
read one second after start-up must fill Data/ with files equal byte for byte to what the emulator
exports. A screenshot of the screen is kept; SIGTERM must end the program with exit code 0 and
leave its geometry in Kilnar.ini.

Run under an X server (xvfb-run). Standard library only, plus ImageMagick's import and identify.

usage: end_to_end.py BIN-DIR ARTEFACT-DIR
"""

import filecmp
import os
import shutil
import signal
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


def main():
    if not os.environ.get("DISPLAY"):
        print("no X display: run under xvfb-run", file=sys.stderr)
        return 2
    os.makedirs(ARTEFACTS, exist_ok=True)
    work = tempfile.mkdtemp(prefix="kilnar-e2e-")
    home = os.path.join(work, "home")
    data = os.path.join(home, "Data")
    exported = os.path.join(work, "export")
    image = os.path.join(work, "recorder.bin")
    link = os.path.join(work, "recorder-tty")
    os.makedirs(home)
    emulator = kilnar = None
    try:
        for channels, samples, period in PROCESSES:
            subprocess.run([EMULATOR, "--quiet", "--image", image, "--generate", "1", "--channels", str(channels),
                            "--samples", str(samples), "--period", str(period)], check=True, timeout=30)
        emulator = subprocess.Popen([EMULATOR, "--image", image, "--link", link, "--export-processes", exported,
                                     "--log", os.path.join(ARTEFACTS, "emulator.log")])
        if not wait_for(lambda: os.path.islink(link), 10, "the emulator's pseudo-terminal"):
            return 1
        expected = sorted(n for n in os.listdir(exported) if n.endswith(".bin"))
        expect(len(expected) == len(PROCESSES), "the emulator exports %d processes" % len(expected))

        # A program folder as a user would have it after choosing English once.
        with open(os.path.join(home, "Kilnar.ini"), "wb") as f:
            f.write(("[Config]\r\nLangId=Eng\r\nCOMPortNumber=1\r\n\r\n[Ports]\r\nCOM1=%s\r\n" % link)
                    .encode("cp1251"))
        env = dict(os.environ, KILNAR_HOME=home)
        env.pop("QT_QPA_PLATFORM", None)
        log = open(os.path.join(ARTEFACTS, "kilnar.log"), "wb")
        started = time.monotonic()
        kilnar = subprocess.Popen([KILNAR], env=env, stdout=log, stderr=subprocess.STDOUT)

        # Each file is written under a temporary name and renamed when whole; its note follows it.
        def read_done():
            names = set(os.listdir(data)) if os.path.isdir(data) else set()
            return all(n in names and n[:-4] + ".note" in names for n in expected) or kilnar.poll() is not None
        wait_for(read_done, 40, "the start-up read filling Data/")
        expect(kilnar.poll() is None, "the program is still running after the read")
        print("read after %.1f s" % (time.monotonic() - started), flush=True)
        got = sorted(n for n in os.listdir(data) if n.endswith(".bin")) if os.path.isdir(data) else []
        expect(got == expected, "Data/ holds %s, the emulator exports %s" % (got, expected))
        for name in expected:
            a, b = os.path.join(exported, name), os.path.join(data, name)
            expect(os.path.exists(b) and filecmp.cmp(a, b, shallow=False), "%s equals the emulator's export" % name)

        # Let the window draw the selected process, then keep a picture of the screen.
        time.sleep(1.5)
        shot = os.path.join(ARTEFACTS, "main-window.png")
        if os.path.exists(shot):
            os.remove(shot)
        subprocess.run(["import", "-window", "root", shot], check=True, timeout=20)
        colours = subprocess.run(["identify", "-format", "%k", shot], capture_output=True, text=True,
                                 timeout=20).stdout.strip()
        expect(colours.isdigit() and int(colours) > 16, "the screenshot shows a drawn window (%s colours)" % colours)
        print("screenshot", shot, flush=True)

        # SIGTERM closes the window as the user would: exit code 0, geometry written.
        kilnar.send_signal(signal.SIGTERM)
        try:
            code = kilnar.wait(20)
        except subprocess.TimeoutExpired:
            code = None
        expect(code == 0, "the program ends with code 0 on SIGTERM (got %s)" % code)
        ini = read_ini(os.path.join(home, "Kilnar.ini"))
        form = ini.get("formmain", {})
        for key in ("maximized", "left", "top", "width", "height"):
            expect(form.get(key, "").strip().lstrip("-").isdigit(), "Kilnar.ini [FormMain] %s is written" % key)
        expect(int(form.get("width", "0") or 0) > 0 and int(form.get("height", "0") or 0) > 0,
               "the stored window size is not empty: %s" % form)
        expect(ini.get("ports", {}).get("com1") == link, "the [Ports] mapping is kept")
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
