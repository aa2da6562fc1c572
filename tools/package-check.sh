#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it with apt-get as a user
# would, runs the installed programs (versions, help, an analysis and a split of a
# generated recording, the manual page, the desktop entry) and removes the package again.
# Needs root or sudo; works without a display. Usage: tools/package-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 "$@"; }

echo "== package build"
rm -f build/package/varnolt_*.deb
cmake --preset package >/dev/null
cmake --build --preset package
cpack --preset package >/dev/null
debs=(build/package/varnolt_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one package, found: ${debs[*]}"; exit 1; }
deb=${debs[0]}
echo "built $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'

echo "== lintian (errors fail the check)"
lintian --fail-on error --info "$deb"

echo "== installing"
work=$(mktemp -d)
remove() {
  apt_get purge -y varnolt >/dev/null || true
  rm -rf "$work"
}
trap remove EXIT
apt_get install -y --reinstall "$(realpath "$deb")"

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
desktop-file-validate /usr/share/applications/varnolt.desktop
grep -q '^MimeType=audio/x-wav;audio/wav;audio/vnd.wave;$' /usr/share/applications/varnolt.desktop
for icon in 16x16/apps/varnolt.png 32x32/apps/varnolt.png scalable/apps/varnolt.svg; do
  [ -f "/usr/share/icons/hicolor/$icon" ]
done
[ -f /usr/share/doc/varnolt/copyright ]

echo "== removing"
apt_get purge -y varnolt
[ ! -e /usr/bin/varnolt-split ] && [ ! -e /usr/share/applications/varnolt.desktop ]
trap - EXIT
rm -rf "$work"
echo "package check passed: $deb"
