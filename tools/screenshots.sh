#!/usr/bin/env bash
# Renders the README's screenshots of the main window, a seconds prompt, the About box and
# the offer of a measured level into docs/screenshots/, from the program's own code on
# Qt's offscreen platform.
# Usage: tools/screenshots.sh [BUILD_DIR]   (default: build/gui)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/gui}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNOLT_BUILD_BENCHMARKS=OFF
fi
cmake --build "$build" --target varnolt_screenshots -- -j2

mkdir -p "$root/docs/screenshots"
QT_QPA_PLATFORM=offscreen "$build/app/varnolt_screenshots" "$root/docs/screenshots"
