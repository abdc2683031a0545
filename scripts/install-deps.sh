#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
packages=(
  cmake g++ make pkg-config clang-14 libclang-rt-14-dev clang-format
  qt6-base-dev qt6-multimedia-dev libqt6opengl6-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  firebird-dev libfbclient2 firebird3.0-server firebird3.0-utils
  libcurl4-openssl-dev libssl-dev ca-certificates libmspack-dev gcab libcpp-httplib-dev libsystemd-dev
  libxcb1-dev libxcb-randr0-dev libxcb-dpms0-dev
  libgtest-dev
  fonts-nanum fonts-liberation2 fontconfig
  xvfb x11-utils xdotool imagemagick pulseaudio stress-ng
  # the update tests: keys and certificates made with openssl, a private mount namespace
  openssl util-linux
  # the Debian package: its checks, and what the installed board's session needs
  lintian xserver-xorg-core xserver-xorg-input-libinput gstreamer1.0-pulseaudio acl
  # the metrics: promtool, a node exporter and a Prometheus server that the tests
  # start themselves, and a private bus for the service manager's stand-in
  prometheus prometheus-node-exporter dbus-daemon
  # the metrics' registry and text format
  prometheus-cpp-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  # The Firebird server, Prometheus and the node exporter must not start as
  # system services: the tests run their own. Where the machine has no
  # policy of its own, none may start while these are installed.
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    trap '$SUDO rm -f "$policy"' EXIT
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
