#!/usr/bin/env bash
# Times the trial balance of the generated 100,000-voucher year as whole processes on this
# machine, in one run: our `trial-balance` program (opening the company file, SQL's sums per
# account, the report document, printed), the same program building the whole ledger snapshot, a
# plain SQLite GROUP BY over the same lines through `sqlite3`, and the same transactions as a
# plain-text journal through `ledger balance` and `hledger balance`.
#   bench/compare-peers.sh [runs]   (default 5)
# The programs run alternated, one round after another (A B C ..., A B C ...), after one round
# that is not counted, so that a change in the machine's load falls on all of them alike. Printed:
# each program's median wall time, the median of its per-round ratios to ours, and its peak
# resident memory. When the 1,000,000-voucher year is in the data folder (scripts/bench.sh
# --stress, or generate-company --stress), ours and the GROUP BY also run on it, and the time per
# voucher of the two sizes is compared.
# Installs ledger, hledger and sqlite3 from Debian when missing; builds in scripts/bench.sh's
# tree (VARNOLT_BENCH_BUILD and VARNOLT_BENCH_DATA as there) and generates the 100,000-voucher
# year when it is missing.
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
nice cmake --build "$build" --parallel 3 --target trial-balance generate-company >/dev/null

# The kept companies have the database benchmark's layout: "<data>/<vouchers>", "ready" when whole.
root="$data/100000"
if [ ! -f "$root/ready" ]; then
  rm -rf "$root"
  "$build/bench/generate-company" --root="$root" --vouchers=100000 >/dev/null
  echo "seed 1" > "$root/ready"
fi
file_of() {
  echo "$1/Företag/$(tr -d '[:space:]' < "$1/Företag/aktivt.txt")/varnolt.sqlite"
}
company=$(file_of "$root")

journal="$build/peers-100000.journal"
if [ ! -s "$journal" ]; then
  # Each posted voucher as one transaction: its date, reference and text, then its lines.
  sqlite3 -readonly "$company" > "$journal" <<'SQL'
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

# The plain SQL sums per account of the latest year's posted lines.
group_by="SELECT l.account, sum(l.amount) FROM voucher v JOIN voucherLine l ON l.voucherId = v.id
WHERE v.fiscalYearId = (SELECT id FROM fiscalYear ORDER BY start DESC LIMIT 1)
AND v.status = 'posted' GROUP BY l.account"

names=()
commands=()
add() {
  names+=("$1")
  commands+=("$2")
}

# Runs every command once per round, `runs` rounds after one uncounted round; fills ms[name,round]
# and kb[name] (the largest peak resident memory seen).
declare -A ms kb
measure() {
  local round i start end peak
  for round in $(seq 0 "$runs"); do
    for i in "${!names[@]}"; do
      start=$(date +%s%N)
      /usr/bin/time -f %M -o "$build/peers.time" bash -c "${commands[$i]}" >/dev/null
      end=$(date +%s%N)
      if [ "$round" -gt 0 ]; then
        ms[${names[$i]},$round]=$(( (end - start) / 1000000 ))
        peak=$(tail -1 "$build/peers.time")
        if [ "$peak" -gt "${kb[${names[$i]}]:-0}" ]; then kb[${names[$i]}]=$peak; fi
      fi
    done
  done
}

median() {
  sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

median_ms() {
  local round
  for round in $(seq 1 "$runs"); do echo "${ms[$1,$round]}"; done | median
}

# The median over the rounds of (time of $1) / (time of $2).
median_ratio() {
  local round
  for round in $(seq 1 "$runs"); do
    awk -v a="${ms[$1,$round]}" -v b="${ms[$2,$round]}" 'BEGIN { print a / (b > 0 ? b : 1) }'
  done | median
}

trial="$build/bench/trial-balance"
add ours "'$trial' --root='$root'"
add snapshot "'$trial' --root='$root' --snapshot"
add groupby "sqlite3 -readonly '$company' \"$group_by\""
add ledger "ledger -f '$journal' balance"
add hledger "hledger -f '$journal' balance"

echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
measure
echo "Load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

transactions=$(grep -c '^[0-9]' "$journal")
echo "Trial balance of one year: $transactions vouchers, $(grep -c '^    ' "$journal") lines;" \
  "$runs alternated rounds after one warm-up"
printf '%-52s %10s %12s %10s\n' "whole process" "median" "per round," "peak"
printf '%-52s %10s %12s %10s\n' "" "" "time / ours" "memory"
row() {
  printf '%-52s %7.0f ms %10.2f x %7d MB\n' "$1" "$(median_ms "$2")" "$(median_ratio "$2" ours)" \
    "$(( ${kb[$2]} / 1024 ))"
}
row "Varnolt trial-balance (SQL sums per account)" ours
row "Varnolt trial-balance --snapshot (every line)" snapshot
row "sqlite3 GROUP BY account ($(sqlite3 --version | awk '{print $1}'))" groupby
row "ledger balance ($(ledger --version | head -1 | awk '{print $2}' | tr -d ','))" ledger
row "hledger balance ($(hledger --version | awk '{print $2}' | tr -d ','))" hledger

big="$data/1000000"
if [ -f "$big/ready" ]; then
  names=()
  commands=()
  big_company=$(file_of "$big")
  add ours "'$trial' --root='$root'"
  add ours1m "'$trial' --root='$big'"
  add groupby "sqlite3 -readonly '$company' \"$group_by\""
  add groupby1m "sqlite3 -readonly '$big_company' \"$group_by\""
  unset ms kb
  declare -A ms kb
  measure
  echo
  echo "The same at 1,000,000 vouchers, alternated with 100,000 (load average now" \
    "$(cut -d' ' -f1-3 /proc/loadavg)):"
  row "Varnolt trial-balance, 100,000 vouchers" ours
  row "Varnolt trial-balance, 1,000,000 vouchers" ours1m
  row "sqlite3 GROUP BY account, 100,000 vouchers" groupby
  row "sqlite3 GROUP BY account, 1,000,000 vouchers" groupby1m
  printf '%-52s %10s x\n' "time per voucher, 1,000,000 against 100,000 (ours)" \
    "$(awk -v r="$(median_ratio ours1m ours)" 'BEGIN { printf "%.2f", r / 10 }')"
  printf '%-52s %10s x\n' "time per voucher, 1,000,000 against 100,000 (GROUP BY)" \
    "$(awk -v r="$(median_ratio groupby1m groupby)" 'BEGIN { printf "%.2f", r / 10 }')"
fi
