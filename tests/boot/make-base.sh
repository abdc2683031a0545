#!/usr/bin/env bash
# Makes the base of the boot test's counter PC: a Debian 12 system from the
# archive that this machine's apt sources name, with systemd, logind, udev, a
# kernel and its initramfs, and nothing of NUMORA. The boot test caches the
# result on the machine, keyed by this file and the apt sources.
#   tests/boot/make-base.sh ROOT      ROOT must not exist yet
set -euo pipefail
root=$1
[ ! -e "$root" ] || { echo "make-base: $root exists" >&2; exit 1; }
sources=$(ls /etc/apt/sources.list.d/*.sources 2>/dev/null | xargs -r grep -l '^Suites:.*bookworm' | head -n 1)
[ -n "$sources" ] || { echo "make-base: no apt sources for bookworm in /etc/apt/sources.list.d" >&2; exit 1; }
mirror=$(awk '/^URIs:/ { print $2; exit }' "$sources")

debootstrap --variant=minbase \
  --include=systemd,systemd-sysv,dbus,udev,libpam-systemd,linux-image-amd64,initramfs-tools,kmod,iproute2,procps \
  bookworm "$root" "$mirror" >"$root.log" 2>&1 || { tail -n 30 "$root.log" >&2; exit 1; }

cp "$sources" "$root/etc/apt/sources.list.d/debian.sources"
rm -f "$root/etc/apt/sources.list"
echo counter >"$root/etc/hostname"
printf '127.0.0.1 localhost\n127.0.1.1 counter\n' >"$root/etc/hosts"
echo '/dev/vda / ext4 defaults 0 1' >"$root/etc/fstab"

# The serial console: root logged in, for the test's commands.
mkdir -p "$root/etc/systemd/system/serial-getty@ttyS0.service.d"
cat >"$root/etc/systemd/system/serial-getty@ttyS0.service.d/autologin.conf" <<'UNIT'
[Service]
ExecStart=
ExecStart=-/sbin/agetty --autologin root --noclear --keep-baud 115200 %I dumb
UNIT

# QEMU's user network hands out an address by DHCP.
cat >"$root/etc/systemd/network/20-wired.network" <<'UNIT'
[Match]
Name=en* eth*

[Network]
DHCP=ipv4
UNIT
chroot "$root" systemctl enable systemd-networkd.service systemd-networkd-wait-online.service >/dev/null 2>&1
# apt never runs by itself during the test.
chroot "$root" systemctl mask apt-daily.timer apt-daily-upgrade.timer >/dev/null 2>&1
rm -rf "$root/var/cache/apt/archives/"*.deb "$root/var/lib/apt/lists/"* "$root.log"
