#!/usr/bin/env bash
# Times the trial balance of the generated 100,000-voucher year three ways on this machine, in
# one run: opening our company file and building its ledger snapshot and trial balance, and the
# same transactions as a plain-text journal through `ledger balance` and `hledger balance`.
#   bench/compare-peers.sh [runs]   (default 5; the median of the runs is printed)
# Installs ledger, hledger and sqlite3 from Debian when missing; builds and generates what
# scripts/bench.sh does (VARNOLT_BENCH_BUILD and VARNOLT_BENCH_DATA as there).
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-5}"
build="${VARNOLT_BENCH_BUILD:-build/bench}"
data="${VARNOLT_BENCH_DATA:-$build/data}"

missing=()
for p in ledger hledger sqlite3; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

scripts/deps.sh
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLT_BUILD_BENCH=ON >/dev/null
fi
nice cmake --build "$build" --parallel 3 --target varnolt_database_bench >/dev/null

bench="$build/bench/varnolt_database_bench"
ours=$("$bench" --data="$data" --benchmark_filter='BM_LedgerAndTrialBalance/100000$' \
  --benchmark_repetitions="$runs" --benchmark_format=csv 2>/dev/null |
  awk -F, '/_median"?,/ { print $3 }')

root="$data/100000"
company="$root/Företag/$(tr -d '[:space:]' < "$root/Företag/aktivt.txt")"
journal="$build/peers-100000.journal"
if [ ! -s "$journal" ]; then
  # Each posted voucher as one transaction: its date, reference and text, then its lines.
  sqlite3 -readonly "$company/varnolt.sqlite" > "$journal" <<'SQL'
SELECT CASE WHEN l.position = 0
            THEN char(10) || replace(v.date, '-', '/') || ' (' || v.series || v.number || ') '
                 || replace(v.text, ';', ',') || char(10)
            ELSE '' END
       || '    ' || l.account || '    '
       || CASE WHEN l.amount < 0 THEN '-' ELSE '' END
       || (abs(l.amount) / 100) || '.' || printf('%02d', abs(l.amount) % 100)
FROM voucherLine l JOIN voucher v ON v.id = l.voucherId
WHERE v.status = 'posted'
ORDER BY v.date, v.series, v.number, l.position;
SQL
fi

# The median wall time in milliseconds of running a command $runs times.
median_ms() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

ledger_ms=$(median_ms ledger -f "$journal" balance)
hledger_ms=$(median_ms hledger -f "$journal" balance)

transactions=$(grep -c '^[0-9]' "$journal")
echo "Trial balance of one year: $transactions vouchers, $(grep -c '^    ' "$journal") lines"
printf '%-44s %10.1f ms\n' "Varnolt: open file, ledger snapshot, trial balance" "$ours"
printf '%-44s %10d ms   %6.1f x ours\n' "ledger balance ($(ledger --version | head -1 | awk '{print $2}' | tr -d ','))" \
  "$ledger_ms" "$(awk -v a="$ledger_ms" -v b="$ours" 'BEGIN { print a / b }')"
printf '%-44s %10d ms   %6.1f x ours\n' "hledger balance ($(hledger --version | awk '{print $2}' | tr -d ','))" \
  "$hledger_ms" "$(awk -v a="$hledger_ms" -v b="$ours" 'BEGIN { print a / b }')"
