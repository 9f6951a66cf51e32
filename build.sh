#!/usr/bin/env bash
# Kilnar: set up, build, run and test.
#   ./build.sh run [args...]   install what is missing, build, start the program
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

build() {
  install_packages
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$BUILD_DIR"
}

cmd=${1:-run}
[ $# -gt 0 ] && shift
case "$cmd" in
  build)
    build ;;
  run)
    build
    exec "$BUILD_DIR/bin/kilnar" "$@" ;;
  test)
    build
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 600 ;;
  *)
    echo "usage: ./build.sh run|test|build" >&2; exit 2 ;;
esac
