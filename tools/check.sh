#!/usr/bin/env bash
# The project's whole check, as CI runs it on a fresh Debian machine:
# installs what is missing, checks the formatting, builds everything with warnings as
# errors, checks the naming and a few fault patterns with clang-tidy, runs every test,
# builds the Debian package and installs, runs and removes it, runs the engine, network
# and command-line tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and
# builds the fuzz targets and gives each a short run.
# It ends with one line naming what passed; the first failure stops it.
set -euo pipefail
cd "$(dirname "$0")/.."

passed=()
current="installing the dependencies"
trap 'echo "check FAILED while ${current}; passed before it: ${passed[*]:-nothing}"' ERR
step() {
  current=$1
  echo "== $1"
}

step "installing the dependencies"
tools/install-deps.sh

step "formatting"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
passed+=("formatting")

step "release build and tests"
cmake --preset release
cmake --build --preset release

step "clang-tidy"
# The committed .clang-tidy over the release build's compile database. GCC-only warning options in the database mean nothing to clang; every source of the
# project is checked, the generated and third-party files are not.
run-clang-tidy -p build/release -j 2 -quiet -extra-arg=-Wno-unknown-warning-option \
  "^$(pwd)/(app|bench|cli|fuzz|net|platform|release|setup|tests|tools|update|wavesplit)/"
passed+=("clang-tidy")

step "release tests"

ctest --preset release --parallel 2
passed+=("release tests")

step "Debian package"
tools/package-check.sh
passed+=("package (lintian, install, run, remove)")

step "sanitizer build and tests"
cmake --preset asan
cmake --build --preset asan
ctest --preset asan --parallel 2
passed+=("sanitizer tests")

step "fuzz targets"
cmake --preset fuzz
cmake --build --preset fuzz
tools/fuzz.sh build/fuzz 20
passed+=("fuzzing")

trap - ERR
summary=$(printf '%s, ' "${passed[@]}")
echo "check passed: ${summary%, }"
