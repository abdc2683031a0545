#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The end-to-end tests
# need an X server: when DISPLAY is not set, a private Xvfb is started.
#   scripts/test.sh                 normal build in build/
#   scripts/test.sh --sanitize      AddressSanitizer + UBSan build in build-asan/,
#                                   without the tests labelled "slow" (the normal run has them)
#   ... --build-only                only the build, no test (CI builds while the boot test runs)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
ctest_args=()
build_only=false
[[ " $* " == *" --build-only "* ]] && build_only=true
if [[ " $* " == *" --sanitize "* ]]; then
  build=build-asan
  ctest_args=(-LE slow)
  cmake_args=(-DCMAKE_BUILD_TYPE=Debug -DNUMORA_SANITIZE=ON)
  # The Firebird client keeps process-wide caches until exit; leaks are not ours to judge.
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

scripts/install-deps.sh
cmake -S . -B "$build" "${cmake_args[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
$build_only && exit 0

xvfb_pid=""
shmid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$shmid" ] && ipcrm -m "$shmid" 2>/dev/null
  true
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  # -noreset: by default the server resets whenever its last client leaves,
  # and a program connecting during that reset is refused.
  # -shmem: the tests read screenshots from the frame buffer in shared memory,
  # without grabbing the server (which holds every program on it back).
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset -shmem >"$build/xvfb.log" 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || { echo "test: Xvfb did not start (see $build/xvfb.log)" >&2; exit 1; }
  shmid=$(sed -n 's/^screen 0 shmid \([0-9]*\)$/\1/p' "$build/xvfb.log")
  [ -z "$shmid" ] || export NUMORA_TEST_FRAME_BUFFER="$shmid"
fi

cd "$build"
ctest --output-on-failure -j2 "${ctest_args[@]}"
