#!/usr/bin/env bash
# Builds the two Debian packages, varnolt for users and varnolt-release-tools for makers,
# checks both with lintian, installs them with apt-get as a user would, runs the installed
# programs (versions, help, an analysis and a split of a generated recording, the manual
# pages, the desktop entry) and removes the packages again.
# Needs root or sudo; works without a display. Usage: tools/package-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 "$@"; }

echo "== package build"
rm -f build/package/varnolt*.deb
cmake --preset package >/dev/null
cmake --build --preset package
cpack --preset package >/dev/null
debs=(build/package/varnolt_*.deb)
tool_debs=(build/package/varnolt-release-tools_*.deb)
all_debs=(build/package/varnolt*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] && [ ${#tool_debs[@]} -eq 1 ] &&
  [ -f "${tool_debs[0]}" ] && [ ${#all_debs[@]} -eq 2 ] ||
  { echo "expected the packages varnolt and varnolt-release-tools, found: ${all_debs[*]}"; exit 1; }
deb=${debs[0]}
tool_deb=${tool_debs[0]}
for package in "$deb" "$tool_deb"; do
  echo "built $package"
  dpkg-deb --info "$package" | sed -n '/Package:/,$p'
done
# Each program is in exactly one of the two packages.
programs() { dpkg-deb --contents "$1" | grep -oE '/usr/bin/[^ ]+$' | sort | tr '\n' ' '; }
[ "$(programs "$deb")" = "/usr/bin/varnolt /usr/bin/varnolt-split " ] ||
  { echo "varnolt holds the programs $(programs "$deb")"; exit 1; }
[ "$(programs "$tool_deb")" = "/usr/bin/varnolt-release /usr/bin/zsetup " ] ||
  { echo "varnolt-release-tools holds the programs $(programs "$tool_deb")"; exit 1; }

echo "== lintian (errors and warnings fail the check)"
lintian --fail-on error,warning --info "$deb" "$tool_deb"

echo "== installing"
work=$(mktemp -d)
remove() {
  apt_get purge -y varnolt varnolt-release-tools >/dev/null || true
  rm -rf "$work"
}
trap remove EXIT
apt_get install -y --reinstall "$(realpath "$deb")" "$(realpath "$tool_deb")"

echo "== the installed programs"
[ "$(command -v varnolt-split)" = /usr/bin/varnolt-split ]
[ "$(varnolt-split --version)" = "varnolt-split $(dpkg-deb --field "$deb" Version)" ]
varnolt --version
varnolt --help | grep -q '^Usage: varnolt \[FILE\]'
status=0
varnolt --no-such-option 2>/dev/null || status=$?
[ "$status" -eq 2 ]

# Three 2-second "songs" of non-zero samples with 3 seconds of digital silence between
# them: 16-bit stereo at 44.1 kHz.
python3 - "$work/Demo-side A.wav" <<'PY'
import sys, wave
rate, song, gap = 44100, bytes([1, 2, 3, 4]) * 44100 * 2, bytes(4 * 44100 * 3)
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(2); out.setsampwidth(2); out.setframerate(rate)
    out.writeframes(song + gap + song + gap + song)
PY
varnolt-split analyze "$work/Demo-side A.wav" --min 1 | tee "$work/names.txt"
[ "$(wc -l <"$work/names.txt")" -eq 3 ]
varnolt-split split "$work/Demo-side A.wav" "$work/tracks" --min 1 --names "$work/names.txt"
[ "$(find "$work/tracks" -name '*.wav' | wc -l)" -eq 3 ]

echo "== manual pages, desktop entry, icons"
man -P cat varnolt-split 2>/dev/null | grep -q 'EXIT STATUS'
man -P cat varnolt 2>/dev/null | grep -q 'XDG_CONFIG_HOME'
man -P cat varnolt 2>/dev/null | grep -q 'PublicKey='
man -P cat varnolt-release 2>/dev/null | grep -q 'keygen'
man -P cat zsetup 2>/dev/null | grep -q 'REMOVESETUP'
desktop-file-validate /usr/share/applications/varnolt.desktop
grep -q '^MimeType=audio/x-wav;audio/wav;audio/vnd.wave;$' /usr/share/applications/varnolt.desktop
for icon in 16x16/apps/varnolt.png 32x32/apps/varnolt.png scalable/apps/varnolt.svg; do
  [ -f "/usr/share/icons/hicolor/$icon" ]
done
[ -f /usr/share/doc/varnolt/copyright ] && [ -f /usr/share/doc/varnolt-release-tools/copyright ]

echo "== the makers' tools"
varnolt-release --help | grep -q 'varnolt-release keygen'
varnolt-release keygen "$work/release.key" >"$work/public.txt" 2>/dev/null
[ "$(stat -c %a "$work/release.key")" = 600 ]
# The installed zsetup carries no update: it changes nothing and says so with status 2.
# A copy runs, since zsetup writes its log into the folder it lies in.
cp /usr/bin/zsetup "$work/zsetup"
status=0
"$work/zsetup" 2>/dev/null || status=$?
[ "$status" -eq 2 ] && [ -f "$work/zsetup.log" ]

echo "== removing"
apt_get purge -y varnolt-release-tools
[ ! -e /usr/bin/varnolt-release ] && [ ! -e /usr/bin/zsetup ] && [ -e /usr/bin/varnolt-split ]
apt_get purge -y varnolt
[ ! -e /usr/bin/varnolt-split ] && [ ! -e /usr/share/applications/varnolt.desktop ]
trap - EXIT
rm -rf "$work"
echo "package check passed: $deb $tool_deb"
