#!/usr/bin/env bash
# Builds the Debian package and checks it on this machine: lintian, the
# systemd units, then installs it, runs the installed board as its account,
# installs it again over a site's files, and purges it. The session on a
# real screen (X server, login session, sound, faults, hand-over, upgrade)
# is the boot test's (scripts/boot-test.sh). Needs root and a
# build tree in which the tests were built (scripts/test.sh does both).
#   scripts/package-test.sh [BUILD-DIR]        default: build
# The machine is left as found: the package, and whatever its installation
# brought in, is purged at the end, also when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
folder=/opt/numora
sound="$folder/wav/주문.wav"

step() { echo "== package-test: $*"; }
fail() { echo "package-test: FAILED: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "run as root: the test installs the package"
if dpkg-query -W -f='${Status}' numora 2>/dev/null | grep -qv 'not-installed' || [ -e "$folder" ] ||
  [ -e /etc/numora ] || getent passwd numora >/dev/null || getent group numora >/dev/null; then
  fail "this machine has a NUMORA installation (package, $folder, /etc/numora or the account numora) that the test would change"
fi

step "build the package"
rm -f "$build"/numora_*.deb
cmake --build "$build" -j"$(nproc)" --target package >"$build/package.log" 2>&1 ||
  { cat "$build/package.log"; fail "the package did not build"; }
deb=$(realpath "$(ls "$build"/numora_*.deb)")
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'

step "lintian"
# Warnings that remain are named and justified in the README.
lintian --fail-on error,warning --suppress-tags non-standard-file-perm,recursive-privilege-change "$deb"

work=$(mktemp -d)
xvfb_pid=""
brought=()
cleanup() {
  status=$?
  set +e
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  if dpkg-query -W -f='${Status}' numora 2>/dev/null | grep -qv 'not-installed'; then
    apt-get purge -y -qq numora >/dev/null
  fi
  # The guard above saw no program folder: what is left, this test made.
  rm -rf "$folder"
  [ ${#brought[@]} -gt 0 ] && apt-get purge -y -qq "${brought[@]}" >/dev/null
  rm -rf "$work"
  [ $status -eq 0 ] && echo "== package-test: passed" || echo "package-test: FAILED" >&2
  exit $status
}
trap cleanup EXIT

# What the installation brings in besides the package, so that the end of
# the test takes it out again.
mapfile -t brought < <(apt-get install -s -qq "$deb" | awk '/^Inst / && $2 != "numora" { print $2 }')
[ ${#brought[@]} -eq 0 ] || echo "the installation brings in: ${brought[*]}"

# The node exporter's folder, which the installation lets the account write to.
metrics=/var/lib/prometheus/node-exporter
metrics_acl=$(getfacl -cp "$metrics" 2>/dev/null || true)

step "install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null

step "the account, the program folder and the settings"
account=$(getent passwd numora) || fail "no account numora"
IFS=: read -r _ _ uid _ _ home shell <<<"$account"
[ "$uid" -lt 1000 ] || fail "numora is not a system account (uid $uid)"
[ "$shell" = /usr/sbin/nologin ] || fail "numora can log in (shell $shell)"
[ "$(stat -c %U:%G "$home")" = numora:numora ] || fail "home $home not owned by numora"
[ "$(stat -c %U:%G:%a "$folder")" = numora:numora:755 ] || fail "$folder: $(stat -c %U:%G:%a "$folder")"
[ "$(stat -c %U:%G:%a "$folder/wav")" = numora:numora:755 ] || fail "$folder/wav: $(stat -c %U:%G:%a "$folder/wav")"
[ -x "$folder/NUMORA" ] || fail "no program $folder/NUMORA"
[ "$(stat -c %U:%G "$sound")" = numora:numora ] || fail "the call sound is not the account's"
cmp -s "$sound" /usr/share/numora/call-sound.wav || fail "the call sound is not the default chime"
[ "$(stat -c %U:%a /etc/numora/numora.env)" = root:600 ] || fail "numora.env: $(stat -c %U:%a /etc/numora/numora.env)"
grep -qx 'NUMORA_BOX_TIMEOUT=60' /etc/numora/numora.env || fail "numora.env lacks NUMORA_BOX_TIMEOUT=60"
grep -qx 'NUMORA_UPDATE_URL=off' /etc/numora/numora.env || fail "numora.env does not switch the self-update off"
dpkg-query -W -f='${Conffiles}\n' numora | grep -q '^ /etc/numora/numora.env ' ||
  fail "numora.env is not a conffile"
grep -qx "NUMORA_METRICS_FILE=$metrics/numora.prom" /etc/numora/numora.env ||
  fail "numora.env does not name the node exporter's folder for the metrics"
getfacl -cp "$metrics" | grep -qx 'user:numora:rwx' || fail "no ACL entry for numora on $metrics"
setpriv --reuid numora --regid numora --clear-groups sh -c "touch '$metrics/.package-test' && rm '$metrics/.package-test'" ||
  fail "numora cannot write into $metrics"
[ -L /etc/systemd/system/multi-user.target.wants/numora.service ] || fail "the service is not enabled"
[ -x /usr/lib/numora/numora-session ] || fail "no session script /usr/lib/numora/numora-session"

step "systemd-analyze verify"
# It ends with 0 after warnings such as an unknown key: any message fails.
for unit in numora.service numora-x.service numora-pointer.service; do
  verify=$(systemd-analyze verify "/lib/systemd/system/$unit" 2>&1) || fail "$verify"
  [ -z "$verify" ] || fail "systemd-analyze verify $unit: $verify"
done

step "the installed board, run as numora on a private X server"
for n in $(seq 150 199); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display NUMORA_TEST_INSTALLED="$folder/NUMORA" NUMORA_TEST_USER=numora \
  NUMORA_TEST_SCREENSHOT="$(realpath "$build")/package-test.png" QT_QPA_PLATFORM=offscreen \
  "$build/tests/test_service_notify" installedBoard
kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""
# What the run made is the site's: its settings and its logs.
site=$(cd "$folder" && find . -mindepth 1 ! -name NUMORA ! -path ./wav ! -path ./wav/주문.wav | sort)
echo "the site's files: $(echo $site)"

step "purge: only what the site made is left"
apt-get purge -y -qq numora >/dev/null
! getent passwd numora >/dev/null || fail "the account numora is left"
! getent group numora >/dev/null || fail "the group numora is left"
for path in /etc/numora /var/lib/numora /usr/share/numora /usr/lib/numora /usr/share/doc/numora \
  /lib/systemd/system/numora.service /lib/systemd/system/numora-x.service \
  /lib/systemd/system/numora-pointer.service /etc/systemd/system/multi-user.target.wants/numora.service \
  /etc/systemd/system/numora.service "$folder/NUMORA" "$sound"; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left"
done
! dpkg-statoverride --list | grep -q "$folder" || fail "a stat override is left"
[ "$(getfacl -cp "$metrics" 2>/dev/null || true)" = "$metrics_acl" ] ||
  fail "$metrics is not as it was: $(getfacl -cp "$metrics" 2>&1 | tr '\n' ' ')"
left=$(cd "$folder" && find . -mindepth 1 | sort)
[ "$left" = "$site" ] || fail "left in $folder: $(echo $left), expected the site's: $(echo $site)"
[ -z "$(find "$folder" ! -user root)" ] || fail "files left to an account that no longer exists"

step "install again over the site's files; its own call sound; the same version once more"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
[ "$(stat -c %U "$folder/Config.Ini")" = numora ] || fail "the site's Config.Ini was not handed to the new account"
printf 'RIFF-site-own-sound' >"$sound"
echo '[DID]' >>"$folder/Option.Ini"
echo 'SITE_MARK=1' >>"$folder/Option.Ini"
for file in Config.Ini Option.Ini wav/주문.wav; do cp -p "$folder/$file" "$work/${file//\//_}"; done
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall "$deb" >/dev/null
for file in Config.Ini Option.Ini wav/주문.wav; do
  cmp -s "$folder/$file" "$work/${file//\//_}" || fail "installing again changed the site's $file"
  [ "$(stat -c %U "$folder/$file")" = numora ] || fail "installing again took $file from the account"
done

step "purge: the site's own call sound stays"
apt-get purge -y -qq numora >/dev/null
[ -f "$sound" ] && grep -q site-own-sound "$sound" || fail "purge removed the site's call sound"
[ ! -e "$folder/NUMORA" ] || fail "purge left the program"

step "root follows no name that the account can change in its folder"
# The account owns the program folder and can put a link under any name in it
# at any moment, also between a test of the package's scripts and their next
# step. The shims in front of PATH play that account: right before a step
# that names the folder "wav" or the call sound, or before the first change of
# owner, they put there a link to root's own folder or file (or move "wav"
# away for one). Nothing of root's may change.
chmod 0755 "$work"
bait="$work/bait"
mkdir -m 0755 "$bait"
printf "root's own" >"$bait/주문.wav"
chown root:adm "$bait/주문.wav"
chmod 4755 "$bait/주문.wav"
state_of_bait() { find "$bait" -printf '%P %u:%g %m %s\n' | sort; sha256sum "$bait/주문.wav"; }
bait_before=$(state_of_bait)
mkdir -m 0755 "$work/shim"
for command in install mkdir cp chown; do
  cat >"$work/shim/$command" <<SHIM
#!/bin/sh
case "\$NUMORA_PLANT" in
wav) for arg; do [ "\$arg" = "$folder/wav" ] && ! [ -L "$folder/wav" ] && rm -rf "$folder/wav" && ln -s "$bait" "$folder/wav"; done ;;
sound) for arg; do [ "\$arg" = "$sound" ] && ! [ -L "$sound" ] && rm -f "$sound" && ln -s "$bait/주문.wav" "$sound"; done ;;
swap) [ "$command" = chown ] && ! [ -L "$folder/wav" ] && mv "$folder/wav" "$folder/wav.away" && ln -s "$bait" "$folder/wav" ;;
esac
exec /usr/bin/$command "\$@"
SHIM
  chmod 0755 "$work/shim/$command"
done
as_root_plays_account() { PATH="$work/shim:$PATH" NUMORA_PLANT=$1 "${@:2}" >/dev/null; }
bait_unchanged() {
  [ "$(state_of_bait)" = "$bait_before" ] || fail "$1 changed root's files through the account's link: $(state_of_bait)"
}

rm -rf "${folder:?}/wav"
dpkg --unpack "$deb" >/dev/null
as_root_plays_account wav dpkg --configure numora
bait_unchanged "the first configuration (a link made as \"wav\" is made)"
[ -L "$folder/wav" ] || fail "the account's link \"wav\" was replaced"
as_root_plays_account none dpkg -i "$deb"
bait_unchanged "an upgrade over the account's links"
rm "$folder/wav"
setpriv --reuid numora --regid numora --clear-groups mkdir "$folder/wav"
as_root_plays_account sound dpkg -i "$deb"
bait_unchanged "an upgrade (a link made as the call sound is copied)"
rm "$sound"
setpriv --reuid numora --regid numora --clear-groups sh -c "printf site >'$sound'"
as_root_plays_account swap dpkg --purge numora
bait_unchanged "the purge (\"wav\" moved and linked while owners change)"
