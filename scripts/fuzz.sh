#!/usr/bin/env bash
# Fuzzes every parser of outside input with libFuzzer, one target after the other.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
# Each target starts from a copy of tests/corpus/<target>/ in build/fuzz/corpus/, so the repository's
# corpus only grows by hand. The first crash, hang or sanitizer report stops the run and names the
# input that caused it; add that input to tests/corpus/<target>/ with the fix.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(jsonrpc bank sie receipt vat-lookup amounts days records)
fi

scripts/deps.sh

build=build/fuzz
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-O1" -DVARNOLT_FUZZ=ON -DVARNOLT_BUILD_UI=OFF -DVARNOLT_BUILD_TESTS=OFF \
    "${launcher[@]}" >/dev/null
fi
# The machine is shared: two compilers at a low priority, and the fuzzers on one core at the lowest.
# Only the fuzzers asked for: the JSON-RPC one needs the database and MCP layers, the others core.
nice cmake --build "$build" --parallel 2 --target "${targets[@]/#/fuzz_}"

# The longest input worth mutating. Without a limit libFuzzer takes the largest seed (hundreds of
# kilobytes for the long-line and deep-nesting seeds) and spends its time copying; a limit well
# above what the format's structure needs keeps it fast. Longer seeds are cut to the limit here;
# the corpus replay in the tests still reads them whole.
max_len() {
  case "$1" in
    bank | sie) echo 65536 ;;         # files a user picks
    vat-lookup) echo 65536 ;;         # a register's reply, nested deeply in the seeds
    receipt | records) echo 16384 ;;  # recognised receipt text, one record's coded form
    jsonrpc) echo 16384 ;;            # one request line
    *) echo 4096 ;;                   # amounts and days as typed
  esac
}

# libFuzzer's -timeout counts wall-clock seconds, and a fuzzer at the lowest priority beside busy
# compilers gets a small share of a core: an input that takes one second of processor time can
# take ten here. 30 seconds still stops a real hang.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/crashes/$target/"
  mkdir -p "$corpus" "$artifacts"
  cp -r "tests/corpus/$target/." "$corpus/"
  echo "fuzz: $target for ${seconds}s, inputs up to $(max_len "$target") bytes"
  log="$build/crashes/$target.log"
  if ! nice -n 19 "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$(max_len "$target")" \
    -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    input=$(grep -o "Test unit written to .*" "$log" | tail -n 1 | sed 's/Test unit written to //')
    echo "fuzz: $target failed on ${input:-an input not written (see $log)}"
    exit 1
  fi
  grep -E "stat::number_of_executed_units|stat::new_units_added" "$log" | tr '\n' ' '
  echo
done
echo "fuzz: no faults found in ${targets[*]}"
