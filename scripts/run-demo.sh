#!/usr/bin/env bash
# Runs the board on a demo POS with one command: installs what is missing,
# builds into build/, then starts a private Firebird server with a POS
# database, the board from the program folder demo/, and a simulated counter
# whose orders appear, are prepared, become ready and leave. Close the board
# (double-click the logo, or Ctrl-C here) and everything stops.
#   scripts/run-demo.sh [--pace SECONDS] [--display 0|1]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-demo: the board needs a screen; run this from a desktop session" >&2
  exit 2
fi

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target NUMORA numora_demo

# The full layout needs a 1920x1080 screen; smaller screens get the compact one.
display=1
if [ -n "${DISPLAY:-}" ] && command -v xdpyinfo >/dev/null; then
  # awk reads to the end: leaving early would fail xdpyinfo with SIGPIPE under pipefail.
  size=$(xdpyinfo | awk '/dimensions:/ && !size { size = $2 } END { print size }')
  if [ -n "$size" ] && [ "${size%x*}" -ge 1920 ] && [ "${size#*x}" -ge 1080 ]; then
    display=0
  fi
fi

exec build/tools/numora_demo --board build/NUMORA --folder demo --display "$display" "$@"
