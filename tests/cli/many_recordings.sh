#!/usr/bin/env bash
# Runs the README's "Many recordings" commands as they stand there: the shell loop and the
# GNU parallel line (its first two shell blocks; the third needs other machines), each on
# three generated recordings, and checks that every recording became a folder of complete
# tracks with a cue sheet beside it.
# Usage: many_recordings.sh VARNOLT_SPLIT README.md     (exit 77: GNU parallel is missing)
set -euo pipefail
program=$1
readme=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The shell blocks of the section, one file each.
awk -v dir="$work" '
  /^## / { inside = ($0 == "## Many recordings") }
  inside && /^```sh$/ { block++; file = dir "/block" block ".sh"; next }
  inside && /^```$/ { file = ""; next }
  file != "" { print > file }
' "$readme"
for block in 1 2; do
  [ -s "$work/block$block.sh" ] || { echo "README: no shell block $block under Many recordings"; exit 1; }
done
command -v parallel >/dev/null || { echo "GNU parallel is not installed"; exit 77; }

# Three recordings of two or three 31-second songs (8 kHz 16-bit mono) with 1-second
# digital silences between them.
generate() {
  python3 - "$1" <<'PY'
import os, sys, wave
folder = sys.argv[1]
song, gap = bytes([1, 2]) * 8000 * 31, bytes(2 * 8000)
for name, songs in (("side-a", 3), ("side b", 2), ("live-set", 3)):
    with wave.open(os.path.join(folder, name + ".wav"), "wb") as out:
        out.setnchannels(1); out.setsampwidth(2); out.setframerate(8000)
        out.writeframes(gap.join([song] * songs))
PY
}

export PATH="$(dirname "$(realpath "$program")"):$PATH"
status=0
for block in 1 2; do
  run="$work/run$block"
  mkdir -p "$run/recordings"
  generate "$run/recordings"
  (cd "$run" && bash -e "$work/block$block.sh") >"$work/log$block" 2>&1 ||
    { echo "block $block failed:"; cat "$work/log$block"; status=1; continue; }
  for recording in "side-a:3" "side b:2" "live-set:3"; do
    name=${recording%:*}
    tracks=${recording#*:}
    folder="$run/recordings/$name"
    found=$(find "$folder" -name '*.wav' 2>/dev/null | wc -l)
    cued=0
    [ ! -f "$folder.cue" ] || cued=$(grep -c '^  TRACK ' "$folder.cue" || true)
    if [ "$found" -ne "$tracks" ] || [ "$cued" -ne "$tracks" ] ||
       ! grep -qxF "FILE \"$name.wav\" WAVE" "$folder.cue" 2>/dev/null; then
      echo "block $block: '$name' gave $found track files and $cued cue tracks, not $tracks"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "the Many recordings commands split all three recordings, twice"
exit $status
