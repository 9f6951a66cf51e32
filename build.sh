#!/usr/bin/env bash
# Kilnar: set up, build, run and test.
#   ./build.sh run             install what is missing, build, start the program against the recorder
#                              emulator (a demonstration program folder in build/demo)
#   ./build.sh run --port DEV  the same against a real recorder on the serial device DEV
#   ./build.sh test            install what is missing, build, run every test
#   ./build.sh build           install what is missing, build only
# KILNAR_BUILD_DIR chooses the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
BUILD_DIR=${KILNAR_BUILD_DIR:-build}

install_packages() {
  local missing=() p
  while read -r p; do
    p=${p%%#*}; p=${p//[[:space:]]/}
    [ -n "$p" ] || continue
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done < deps/debian-packages.txt
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "build.sh: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The locales the regional date and time tests start the program under, generated when missing.
TEST_LOCALES=(ru_RU de_DE en_US)
generate_locales() {
  local missing=() l have
  have=$(locale -a 2>/dev/null || true)
  for l in "${TEST_LOCALES[@]}"; do
    grep -qix "$l.utf-\?8" <<<"$have" || missing+=("$l")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  for l in "${missing[@]}"; do
    echo "build.sh: generating the locale $l.UTF-8"
    "${sudo[@]}" localedef -i "$l" -c -f UTF-8 "$l.UTF-8"
  done
}

build() {
  install_packages
  generate_locales
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$BUILD_DIR"
}

# The program against a real recorder (--port DEV) or, by default, against the recorder emulator on a
# pseudo-terminal, in a demonstration program folder whose Kilnar.ini maps COM1 to it.
run_program() {
  local port="" bin="$ROOT/$BUILD_DIR/bin"
  while [ $# -gt 0 ]; do
    case "$1" in
      --port) port=${2:?--port needs a device}; shift 2 ;;
      --port=*) port=${1#--port=}; shift ;;
      *) echo "build.sh run: unknown option $1" >&2; exit 2 ;;
    esac
  done
  if [ -n "$port" ]; then
    set_port_mapping "$bin/Kilnar.ini" "$port"
    exec "$bin/kilnar"
  fi

  local demo="$ROOT/$BUILD_DIR/demo" emu="$bin/kilnar-recorder-emulator"
  local image="$demo/recorder.bin" link="$demo/recorder-tty"
  mkdir -p "$demo"
  if [ ! -f "$image" ]; then
    # A realistic recorder: processes of three, four and five channels, and one long one.
    "$emu" --quiet --image "$image" --generate 2 --channels 3 --samples 400 --period 10
    "$emu" --quiet --image "$image" --generate 1 --channels 4 --samples 300 --period 5
    "$emu" --quiet --image "$image" --generate 1 --channels 5 --samples 250 --period 15
    "$emu" --quiet --image "$image" --generate 1 --channels 3 --samples 6000 --period 2
  fi
  "$emu" --quiet --image "$image" --link "$link" --time-scale 60 &
  local emu_pid=$!
  local i
  for i in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
  set_port_mapping "$demo/Kilnar.ini" "$link"
  local rc=0
  KILNAR_HOME="$demo" "$bin/kilnar" || rc=$?
  kill "$emu_pid" 2>/dev/null || true
  wait "$emu_pid" 2>/dev/null || true
  return $rc
}

# Writes COM1=<device> into the [Ports] section of a Kilnar.ini (CRLF, other lines kept).
set_port_mapping() {
  python3 - "$1" "$2" <<'PY'
import os, sys
path, device = sys.argv[1], sys.argv[2]
lines = open(path, 'rb').read().decode('cp1251').splitlines() if os.path.exists(path) else []
out, in_ports, done = [], False, False
for line in lines:
    s = line.strip()
    if s.startswith('['):
        if in_ports and not done:
            out.append('COM1=' + device); done = True
        in_ports = s.lower() == '[ports]'
    elif in_ports and s.split('=', 1)[0].strip().lower() == 'com1':
        if not done:
            out.append('COM1=' + device); done = True
        continue
    out.append(line)
if not done:
    if not in_ports:
        if out and out[-1].strip():
            out.append('')
        out.append('[Ports]')
    out.append('COM1=' + device)
open(path, 'wb').write(('\r\n'.join(out) + '\r\n').encode('cp1251'))
PY
}

cmd=${1:-run}
[ $# -gt 0 ] && shift
case "$cmd" in
  build)
    build ;;
  run)
    build
    run_program "$@" ;;
  test)
    build
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 600 ;;
  *)
    echo "usage: ./build.sh run|test|build" >&2; exit 2 ;;
esac
