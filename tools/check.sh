#!/usr/bin/env bash
# The project's whole check, as CI runs it on a fresh Debian machine:
# installs what is missing, checks the formatting, builds everything with warnings as
# errors, checks the naming and a few fault patterns with clang-tidy, runs every test, runs the engine, network and command-line tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and builds the fuzz targets and gives
# each a short run.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

echo "== formatting"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

echo "== release build and tests"
cmake --preset release
cmake --build --preset release

echo "== clang-tidy (.clang-tidy) over the release build's compile database"
# GCC-only warning options in the database mean nothing to clang; every source of the
# project is checked, the generated and third-party files are not.
run-clang-tidy -p build/release -j 2 -quiet -extra-arg=-Wno-unknown-warning-option \
  "^$(pwd)/(app|bench|cli|fuzz|net|platform|tests|tools|update|wavesplit)/"

ctest --preset release --parallel 2

echo "== sanitizer build and tests"
cmake --preset asan
cmake --build --preset asan
ctest --preset asan --parallel 2

echo "== fuzz targets"
cmake --preset fuzz
cmake --build --preset fuzz
tools/fuzz.sh build/fuzz 20
