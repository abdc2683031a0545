#!/usr/bin/env bash
# The chaos soak, a benchmark: the boot test's counter PC (the built package
# installed with apt-get, booted under QEMU, the POS database on this
# machine) runs for MINUTES while a simulated counter moves its orders every
# few seconds and a fault strikes at a random moment every one to three
# minutes: the board killed or frozen, the X server killed, the POS server
# frozen or killed, a power cut (also in the middle of a board start and of
# a settings save), the disk full for a minute, the update server silent,
# trickling or offering a failing updater. Every second the screen is read
# and compared with the database (tests/boot/soak_machine.cpp). It prints
# the share of right seconds, each fault with the time until the numbers
# were right again, the ini files and logs checked, and the journal's
# restarts.
#   scripts/soak.sh MINUTES [BUILD-DIR]      default build dir: build
#   NUMORA_SOAK_SEED=N scripts/soak.sh ...   other faults (the seed is 1 unless given)
# Needs root. The report, pictures of wrong seconds and the journal go to
# BUILD-DIR/soak (soak-report.txt, wrong-*.png, journal.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:?usage: scripts/soak.sh MINUTES [BUILD-DIR]}
build=${2:-build}

. scripts/boot-image.sh
# gdb: where the board waits when a fault's goal passes with the screen wrong.
boot_image "$build" "$build/soak" soak_machine gdb

step "boot it and run it for $minutes minutes"
export NUMORA_SOAK_MINUTES=$minutes
boot_drive soak_machine
