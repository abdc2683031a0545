#!/usr/bin/env bash
# The boot test: a counter PC made from the Debian archive, the built package
# installed with apt-get as a site would, booted under QEMU, and checked step
# by step (tests/boot/boot_machine.cpp). Needs root and a build tree
# (scripts/test.sh makes one); builds the package when it is missing.
#   scripts/boot-test.sh [BUILD-DIR [STEP...]]   default: build, every step
# Steps are the driver's test functions, run in the order given (a step
# needs the ones it builds on: bootFinishes boardShowsNumbersAndCalls first).
# Pictures of each step and the logs go to BUILD-DIR/boot-test. The system
# image is made as scripts/boot-image.sh says.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
steps=("${@:2}")

. scripts/boot-image.sh
boot_image "$build" "$build/boot-test" boot_machine

step "boot it and check it"
boot_drive boot_machine "${steps[@]}"
