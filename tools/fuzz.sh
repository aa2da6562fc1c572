#!/usr/bin/env bash
# Runs every fuzz target for a while on its seed corpus.
#   tools/fuzz.sh [BUILD_DIR] [SECONDS_EACH]      (defaults: build/fuzz, 300)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
seconds=${2:-300}
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  echo "== $name for ${seconds}s"
  log=$(mktemp)
  status=0
  "$target" -max_total_time="$seconds" -rss_limit_mb=1024 -print_final_stats=1 "$corpus" \
    >"$log" 2>&1 || status=$?
  grep -E '^(stat::number_of_executed_units|==[0-9]+==|SUMMARY)' "$log" || true
  [ "$status" -eq 0 ] || { tail -n 40 "$log"; echo "$name failed"; exit 1; }
  rm -rf "$corpus" "$log"
done
