#!/usr/bin/env bash
# Installs what is missing, builds Varnolt and runs its main job: the desktop program when
# there is a display, otherwise a demonstration of the command line on a generated
# recording (an analysis, then a split, with what was found and written).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake --preset release >/dev/null
# Only the programs and the demo's recording generator; tools/check.sh builds the rest.
cmake --build --preset release --target varnolt varnolt-split varnolt-make-recording

if [ -x build/release/app/varnolt ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/release/app/varnolt
fi
[ -x build/release/app/varnolt ] && echo "No display found: showing the command line instead."

demo=build/demo
split=build/release/cli/varnolt-split
rm -rf "$demo" && mkdir -p "$demo"
echo "== Making a demo recording: four songs with 4-second silences between them"
build/release/bench/varnolt-make-recording "$demo/Demo Live-side A.wav" --megabytes 40 --songs 4 --gap 4
echo "== varnolt-split analyze"
"$split" analyze "$demo/Demo Live-side A.wav" --silence 3 --min 30 | tee "$demo/names.txt"
echo "== varnolt-split split, naming the tracks by the analysis"
"$split" split "$demo/Demo Live-side A.wav" "$demo/tracks" --names "$demo/names.txt"
ls -l "$demo/tracks"
