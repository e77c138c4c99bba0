#!/usr/bin/env bash
# Builds the benchmarks in their own Release tree (build/bench) and runs them:
#   scripts/bench.sh [--stress] [benchmark flags, e.g. --benchmark_filter=Post]
# The generated companies are kept in build/bench/data, so only the first run generates them
# (the 100,000-voucher year takes a few minutes). --stress adds the 1,000,000-voucher year.
# Results also go to build/bench/results.json. VARNOLT_BENCH_BUILD and VARNOLT_BENCH_DATA name
# another build tree or data folder (e.g. companies kept between clones).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh test

build="${VARNOLT_BENCH_BUILD:-build/bench}"
data="${VARNOLT_BENCH_DATA:-$build/data}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLT_BUILD_BENCH=ON >/dev/null
fi
jobs=$(nproc)
[ "$jobs" -gt 3 ] && jobs=3
nice cmake --build "$build" --parallel "$jobs" \
  --target varnolt_core_bench varnolt_database_bench varnolt_bank_bench varnolt_journal_bench \
  varnolt_archive_bench varnolt_closing_bench varnolt_reports_bench varnolt_screens_bench \
  varnolt_relay_bench varnolt_documents_bench varnolt_migration_bench generate-company varnolt-mcp

mkdir -p "$data"
"$build/bench/varnolt_core_bench" --benchmark_min_time=0.2
"$build/bench/varnolt_documents_bench"
"$build/bench/varnolt_bank_bench" --data="$data"
"$build/bench/varnolt_journal_bench" --data="$data"
"$build/bench/varnolt_archive_bench" --data="$data"
"$build/bench/varnolt_closing_bench" --data="$data"
"$build/bench/varnolt_reports_bench" --data="$data" --vouchers=100000
"$build/bench/varnolt_relay_bench" --data="$data"
# The screens offscreen, then under a display server, where fonts, icons and window creation cost
# more.
screens() {
  "$build/bench/varnolt_screens_bench" --data="$data" --vouchers="$1"
  if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s '-screen 0 1920x1080x24' \
      "$build/bench/varnolt_screens_bench" --data="$data" --vouchers="$1" --on-display
  fi
}
screens 100000
"$build/bench/varnolt_migration_bench" --data="$data" --vouchers=100000
for argument in "$@"; do
  if [ "$argument" = --stress ]; then
    screens 1000000
    "$build/bench/varnolt_migration_bench" --data="$data" --vouchers=1000000
  fi
done
"$build/bench/varnolt_database_bench" --data="$data" \
  --mcp="$build/apps/mcp/varnolt-mcp" \
  --benchmark_out="$build/results.json" --benchmark_out_format=json "$@"
