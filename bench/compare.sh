#!/usr/bin/env bash
# Measures varnolt-split against the cost of merely copying the bytes, side by side in one
# run on a generated 500 MB recording (44.1 kHz 16-bit stereo, twelve songs, 4-second
# digital silences) with a warm page cache:
#   analyze  against  cat FILE > /dev/null
#   split    against  cp FILE COPY && sync COPY: a split flushes every track to disk before
#                     the track takes its name, so the copy is flushed as well (same file
#                     system; dirty pages are synced before each run so that one run's
#                     writeback does not slow the next); and against a bare cp FILE COPY,
#                     which leaves its copy in the page cache
# and the same runs with a level threshold (--threshold -50), which measures every sample
# instead of looking for zero bytes. The limit for a split is the disk itself: dd writing
# the recording with oflag=direct, past the page cache, gives its speed and the ratio
# against cp && sync that a durable split could at best reach.
# and an analysis with a measured level (--threshold auto), which reads the recording once
# more to choose the level.
# Each pair runs back to back, in alternating order, many times; the ratio reported is the
# median of the pairs' ratios, which holds steady on a machine whose speed drifts. It also
# prints hyperfine's summary of the same commands and the peak resident memory (GNU time).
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

hyperfine --shell=none --warmup 3 --runs 20 \
  --command-name cat "cat '$recording'" \
  --command-name analyze "'$split' analyze '$recording'" \
  --command-name "analyze --threshold" "'$split' analyze '$recording' --threshold -50" \
  --command-name "analyze --threshold auto" "'$split' analyze '$recording' --threshold auto"
hyperfine --warmup 1 --runs 10 --prepare "rm -rf '$work/tracks' '$work/copy.wav'; sync" \
  --command-name cp "cp '$recording' '$work/copy.wav'" \
  --command-name "cp && sync" "cp '$recording' '$work/copy.wav' && sync '$work/copy.wav'" \
  --command-name split "'$split' split '$recording' '$work/tracks'" \
  --command-name "split --threshold" "'$split' split '$recording' '$work/tracks' --threshold -50"

python3 - "$split" "$recording" "$work" <<'PY'
import os, shutil, statistics, subprocess, sys, time
split, recording, work = sys.argv[1:]
tracks, copy = os.path.join(work, "tracks"), os.path.join(work, "copy.wav")

def timed(command, prepare=None):
    if prepare:
        prepare()
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start

def clean():
    shutil.rmtree(tracks, ignore_errors=True)
    if os.path.exists(copy):
        os.remove(copy)
    os.sync()

def paired_ratio(ours, base, runs, prepare=None):
    ratios = []
    for run in range(runs):
        if run % 2 == 0:
            b, o = timed(base, prepare), timed(ours, prepare)
        else:
            o, b = timed(ours, prepare), timed(base, prepare)
        ratios.append(o / b)
    return statistics.median(ratios)

level = ["--threshold", "-50"]
analyze = paired_ratio([split, "analyze", recording], ["cat", recording], 30)
print(f"analyze / cat: median of 30 paired ratios {analyze:.2f} (goal at most 0.6)")
analyze_level = paired_ratio([split, "analyze", recording, *level], ["cat", recording], 30)
print(f"analyze --threshold / cat: median of 30 paired ratios {analyze_level:.2f} (goal at most 2)")
analyze_auto = paired_ratio([split, "analyze", recording, "--threshold", "auto"], ["cat", recording], 30)
print(f"analyze --threshold auto / cat: median of 30 paired ratios {analyze_auto:.2f} "
      "(one more pass than --threshold)")
durable_copy = ["sh", "-c", 'cp "$0" "$1" && sync "$1"', recording, copy]
split_durable = paired_ratio([split, "split", recording, tracks], durable_copy, 15, clean)
print(f"split / cp + sync COPY: median of 15 paired ratios {split_durable:.2f} (goal at most 0.85)")
split_level = paired_ratio([split, "split", recording, tracks, *level], durable_copy, 15, clean)
print(f"split --threshold / cp + sync COPY: median of 15 paired ratios {split_level:.2f} "
      "(goal at most 1.2)")
split_ratio = paired_ratio([split, "split", recording, tracks], ["cp", recording, copy], 15, clean)
print(f"split / cp:    median of 15 paired ratios {split_ratio:.2f}")
# The disk's own speed, past the page cache: no durable copy of the recording can be faster.
direct = ["dd", f"if={recording}", f"of={copy}", "bs=4M", "oflag=direct", "status=none"]
direct_seconds = statistics.median(timed(direct, clean) for _ in range(5))
size = os.path.getsize(recording)
print(f"disk, direct write (dd oflag=direct): {size / direct_seconds / 1e6:.0f} MB/s, "
      f"{direct_seconds:.2f} s for the recording")
limit = paired_ratio(direct, durable_copy, 9, clean)
print(f"dd oflag=direct / cp + sync COPY: median of 9 paired ratios {limit:.2f} "
      "(the limit for a split)")
clean()
PY

for mode in analyze split; do
  for level in "" "--threshold -50" "--threshold auto"; do
    rm -rf "$work/tracks"
    args=("$recording")
    [ "$mode" = split ] && args+=("$work/tracks")
    # shellcheck disable=SC2086  # $level is two words or none
    peak=$(/usr/bin/time -f '%M' "$split" "$mode" "${args[@]}" $level 2>&1 >/dev/null | tail -n 1)
    echo "$mode $level: peak resident memory ${peak} KiB (goal under 8192 KiB)"
  done
done
rm -rf "$work/tracks" "$work/copy.wav"
