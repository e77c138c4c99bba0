#!/usr/bin/env bash
# Installs what is missing, builds a Debug tree with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

build=build/debug
# A tree made here (a clean clone, CI) keeps line tables only (-g1): the sanitizers' reports still
# name file and line, and compiling takes about an eighth less time. A tree configured by hand
# keeps full debug information for the debugger.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNOLT_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
fi
jobs=$(nproc)
cmake --build "$build" --parallel "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest --output-on-failure --parallel "$jobs" --timeout 600
