#!/usr/bin/env bash
# Measures varnolt-split against the cost of merely copying the bytes, side by side in one
# run on a generated 500 MB recording (44.1 kHz 16-bit stereo, twelve songs, 4-second
# digital silences) with a warm page cache:
#   analyze  against  cat FILE > /dev/null
#   split    against  cp FILE COPY   (same file system; dirty pages are synced before
#                                     each run so that one run's writeback does not slow
#                                     the next)
# and reports the ratios of the medians, and the peak resident memory of both runs.
#
#   bench/compare.sh [BUILD_DIR] [WORK_DIR]     (defaults: build/release, a temporary folder)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/varnolt-bench.XXXXXX")}
split="$PWD/$build/cli/varnolt-split"
maker="$PWD/$build/bench/varnolt-make-recording"
recording="$work/recording.wav"

[ -f "$recording" ] || "$maker" "$recording" --megabytes 500 --songs 12 --gap 4
cat "$recording" > /dev/null  # warm the page cache

hyperfine --warmup 2 --runs 10 --export-json "$work/analyze.json" \
  --command-name cat "cat '$recording' > /dev/null" \
  --command-name analyze "'$split' analyze '$recording' > /dev/null"
hyperfine --warmup 1 --runs 10 --export-json "$work/split.json" \
  --prepare "rm -rf '$work/tracks' '$work/copy.wav'; sync" \
  --command-name cp "cp '$recording' '$work/copy.wav'" \
  --command-name split "'$split' split '$recording' '$work/tracks'"

python3 - "$work/analyze.json" "$work/split.json" <<'PY'
import json, statistics, sys
for path, (base, ours, goal) in zip(sys.argv[1:], [("cat", "analyze", 1.25), ("cp", "split", 1.5)]):
    runs = {r["command"]: statistics.median(r["times"]) for r in json.load(open(path))["results"]}
    ratio = runs[ours] / runs[base]
    print(f"{ours}: median {runs[ours]*1000:.0f} ms, {base}: {runs[base]*1000:.0f} ms, "
          f"ratio {ratio:.2f} (goal at most {goal})")
PY

for mode in analyze split; do
  rm -rf "$work/tracks"
  args=("$recording")
  [ "$mode" = split ] && args+=("$work/tracks")
  peak=$(/usr/bin/time -f '%M' "$split" "$mode" "${args[@]}" 2>&1 >/dev/null | tail -n 1)
  echo "$mode: peak resident memory ${peak} KiB (goal under 16384 KiB)"
done
rm -rf "$work/tracks" "$work/copy.wav"
