# Sourced by scripts/boot-test.sh and scripts/soak.sh: a counter PC made from
# the Debian archive with the built package installed by apt-get as a site
# would, in a folder ready to be made into the guest's disk.
#   boot_image BUILD-DIR OUT-DIR DRIVER [PACKAGE...]
# builds the package when it is missing and the driver (a target of
# tests/boot), makes or takes the cached base system, and leaves the guest's
# root in OUT-DIR/root and the package in $deb; the PACKAGEs from the
# archive are installed with it (tools to look into the guest). The base system (about 9
# minutes to make) is cached in /var/cache/numora-boot, keyed by
# tests/boot/make-base.sh and the apt sources, and so are the packages that
# the installation downloads. Its EXIT trap (boot_image_cleanup) ends a QEMU
# left behind, unmounts and removes what is large; pictures and logs stay.
# Needs root. boot_drive DRIVER [ARG...] then runs the driver on it.

name=$(basename "$0" .sh)
step() { echo "== $name: $*"; }
fail() { echo "$name: FAILED: $*" >&2; exit 1; }
took() { echo "$name: $1 took $(($(date +%s) - $2)) s"; }

boot_image_cleanup() {
  status=$?
  set +e
  # A driver that died leaves its QEMU behind.
  [ -s "$out/qemu.pid" ] && kill "$(cat "$out/qemu.pid")" 2>/dev/null
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}"; done
  rm -rf "$root" "$out/disk.img" "$out/newer.img" "$out/newer-disk" "$out/updater" \
    "$out/qmp.sock" "$out/serial.sock" "$out/qemu.pid"
  echo "$name: all in $(($(date +%s) - start)) s"
  [ $status -eq 0 ] && echo "== $name: passed" || echo "$name: FAILED" >&2
  exit $status
}

boot_image() {
  local driver=$3 extra=("${@:4}")
  build=$1
  out=$2
  root=$out/root
  local cache=/var/cache/numora-boot
  [ "$(id -u)" -eq 0 ] || fail "run as root: the image is made and mounted in"
  start=$(date +%s)

  step "tools"
  local tools=(qemu-system-x86 debootstrap e2fsprogs gcab) missing=() p
  for p in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
      --no-install-recommends "${missing[@]}" >/dev/null
  fi

  step "the package and the driver"
  if ! ls "$build"/numora_*.deb >/dev/null 2>&1; then
    cmake --build "$build" -j"$(nproc)" --target package >"$build/package.log" 2>&1 ||
      { cat "$build/package.log"; fail "the package did not build"; }
  fi
  deb=$(realpath "$(ls "$build"/numora_*.deb | head -n 1)")
  cmake --build "$build" -j"$(nproc)" --target "$driver" >/dev/null

  mounted=()
  trap boot_image_cleanup EXIT
  mount_in() { mount "$@"; mounted+=("${*: -1}"); }

  step "the base system"
  local phase sources key base
  phase=$(date +%s)
  sources=$(ls /etc/apt/sources.list.d/*.sources 2>/dev/null | xargs -r grep -l '^Suites:.*bookworm' | head -n 1)
  [ -n "$sources" ] || fail "no apt sources for bookworm in /etc/apt/sources.list.d"
  key=$(cat tests/boot/make-base.sh "$sources" | sha256sum | cut -c 1-16)
  base=$cache/base-$key
  mkdir -p "$cache"
  (
    flock 9
    if [ ! -e "$base/complete" ]; then
      echo "making the base system $base (about 9 minutes)"
      rm -rf "$base"
      mkdir -p "$base"
      tests/boot/make-base.sh "$base/root"
      touch "$base/complete"
    fi
  ) 9>"$cache/lock"
  took "the base system" "$phase"

  step "install the package as a site would: apt-get install, recommends on"
  phase=$(date +%s)
  rm -rf "$out"
  mkdir -p "$out"
  cp -a --reflink=auto "$base/root" "$root"
  mkdir -p "$cache/archives/partial"
  mount_in -t proc proc "$root/proc"
  mount_in -t sysfs sys "$root/sys"
  mount_in --bind "$cache/archives" "$root/var/cache/apt/archives"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # Nothing starts in the image while it is made.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  cp "$deb" "$root/tmp/"
  chroot "$root" apt-get update -qq
  # Without a sync after every file (the image is made anew if this breaks).
  # One installation at a time uses the cache of downloaded packages (a boot
  # test and a soak may make their images at once).
  flock "$cache/archives.lock" chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    -o Dpkg::Options::=--force-unsafe-io "/tmp/$(basename "$deb")" "${extra[@]}" \
    >"$out/install.log" 2>&1 || { tail -n 40 "$out/install.log"; fail "apt-get install failed in the image"; }
  grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$out/install.log" || true
  rm -f "$root/usr/sbin/policy-rc.d" "$root/etc/resolv.conf" "$root/tmp/$(basename "$deb")"
  rm -rf "$root/var/lib/apt/lists/"*
  # A helper that an installation script left running in the image goes too.
  local image proc i
  image=$(realpath "$root")
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$image" ] && kill -KILL "${proc#/proc/}" 2>/dev/null
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" || umount -l "${mounted[i]}"; done
  mounted=()
  took "the installation" "$phase"
}

boot_drive() {
  NUMORA_BOOT_ROOT=$(realpath "$root") NUMORA_BOOT_DEB=$deb NUMORA_BOOT_OUT=$(realpath "$out") \
    "$build/tests/boot/$1" "${@:2}"
}
