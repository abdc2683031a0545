#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
packages=(
  cmake g++ make pkg-config clang-14 libclang-rt-14-dev clang-format
  qt6-base-dev qt6-multimedia-dev libqt6opengl6-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  firebird-dev libfbclient2 firebird3.0-server firebird3.0-utils
  libcurl4-openssl-dev libmspack-dev gcab libcpp-httplib-dev libsystemd-dev
  libxcb1-dev libxcb-randr0-dev
  libgtest-dev
  fonts-nanum fonts-liberation2 fontconfig
  xvfb x11-utils xdotool imagemagick pulseaudio stress-ng
  # the Debian package: its checks, and what the installed board's session needs
  lintian xinit xserver-xorg-core xserver-xorg-input-libinput gstreamer1.0-pulseaudio
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  # The Firebird server package must not start a system-wide server: tests run their own.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
