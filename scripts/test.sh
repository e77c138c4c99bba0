#!/usr/bin/env bash
# Installs what is missing, checks the format (scripts/check.sh format), builds a Debug tree with the
# sanitizers, lints what changed since the last lint-clean commit (scripts/check.sh lint) and runs
# every test. It stops at the first check that fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh test
scripts/check.sh format

build=build/debug
# A tree made here (a clean clone, CI) is built for one complete run, not for editing:
# - line tables only (-g1): the sanitizers' reports still name file and line;
# - unity builds: each target compiles its sources a batch at a time, so the shared headers are
#   read and their templates generated once a batch instead of once a file. A name defined twice
#   in one target's file-local scopes fails here; give it one home or a name of its own.
# Together they halve the compile time a 2-core machine needs. A tree configured by hand keeps
# one object per source and full debug information, for editing and the debugger.
# The benchmarks are compiled here, not linked or run (scripts/bench.sh runs them), so that none
# stops compiling unseen.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNOLT_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_UNITY_BUILD=ON \
    -DVARNOLT_BUILD_BENCH=ON -DVARNOLT_LINK_BENCH=OFF >/dev/null
fi
jobs=$(nproc)
cmake --build "$build" --parallel "$jobs"
scripts/check.sh lint "$build"
# Each test carries the sanitizers' options it runs with (cmake/VarnoltCommon.cmake).
cd "$build"
ctest --output-on-failure --parallel "$jobs" --timeout 600
