#!/usr/bin/env bash
# Installs what is missing, builds a Debug tree with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

build=build/debug
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNOLT_SANITIZE=ON >/dev/null
fi
jobs=$(nproc)
cmake --build "$build" --parallel "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest --output-on-failure --parallel "$jobs" --timeout 600
