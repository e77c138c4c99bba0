#!/usr/bin/env bash
# Times the trial balance of generated one-year companies (5,000 and 100,000 vouchers, and
# 1,000,000 when that year is kept) as whole processes on this machine:
#   ours      `trial-balance`: opening the company file and the calls the "Saldobalans" tab makes
#             (the sums kept per day and account, then the tab's rows), printed. The company is
#             checked once before (`trial-balance --check`, the books check the app runs when it
#             opens a company), so this is what a user meets every day: a company checked once,
#             then opened again, whose kept sums every program trusts from the check's kept finding;
#   first     the same on a copy of the company that no check has seen (a new file, as a generated
#             or copied company is): its sums are not yet trusted, so the posted lines are summed.
#             The copy is made afresh before each round, outside the time;
#   lines     the same program summing the year's posted lines per day and account instead, the
#             tab's route before the sums were kept;
#   plain     `sqlite3` summing the same posted lines kept as a plain (account, amount) table in a
#             file of their own: the floor;
#   join      `sqlite3` with a GROUP BY account over the company file's own voucher and line join;
#   ledger, hledger  `ledger balance` and `hledger balance` on the same vouchers as a plain-text
#             journal (hledger not on the 1,000,000-voucher year: it needs more memory than the
#             machine has to spare).
#   bench/compare-peers.sh [runs]   (default 5)
# The programs of one size run alternated, one round after another (A B C ..., A B C ...), after
# one round that is not counted, so that a change in the machine's load falls on all of them alike.
# Printed per size: each program's median wall time, the median of its per-round ratios to the
# plain table and to ours, and its peak resident memory; then the goals' ratios.
# The plain table and the journal are made again whenever the company changes (a new company, or
# vouchers posted since): a stamp of the company's id, posted count and latest posting is kept
# beside them.
# Installs ledger, hledger and sqlite3 from Debian when missing; builds in scripts/bench.sh's
# tree (VARNOLT_BENCH_BUILD and VARNOLT_BENCH_DATA as there) and generates the 5,000- and
# 100,000-voucher years when they are missing.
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
mkdir -p "$data"

# The kept companies have the database benchmark's layout: "<data>/<vouchers>", "ready" when whole.
file_of() {
  echo "$1/Företag/$(tr -d '[:space:]' < "$1/Företag/aktivt.txt")/varnolt.sqlite"
}

# The latest year's posted lines, as every peer reads them.
year_lines="FROM voucher v JOIN voucherLine l ON l.voucherId = v.id
WHERE v.fiscalYearId = (SELECT id FROM fiscalYear ORDER BY start DESC LIMIT 1)
AND v.status = 'posted'"

# Makes the plain table and the journal of a company again when its stamp changed.
prepare_peers() {
  local company=$1 plain=$2 journal=$3 stamp
  stamp=$(sqlite3 -readonly "$company" "SELECT hex(id) FROM company;
    SELECT count(*), max(postedAt) FROM voucher WHERE status = 'posted';")
  if [ -s "$journal" ] && [ -s "$plain" ] && [ "$(cat "$journal.stamp" 2>/dev/null)" = "$stamp" ]; then
    return
  fi
  rm -f "$plain" "$journal" "$journal.stamp"
  sqlite3 "$plain" "CREATE TABLE line (account INTEGER NOT NULL, amount INTEGER NOT NULL);
    ATTACH '$company' AS books;
    INSERT INTO line SELECT l.account, l.amount $year_lines;"
  # Each posted voucher as one transaction: its date, reference and text, then its lines.
  sqlite3 -readonly "$company" > "$journal" <<SQL
SELECT CASE WHEN l.position = 0
            THEN char(10) || replace(v.date, '-', '/') || ' (' || v.series || v.number || ') '
                 || replace(v.text, ';', ',') || char(10)
            ELSE '' END
       || '    ' || l.account || '    '
       || CASE WHEN l.amount < 0 THEN '-' ELSE '' END
       || (abs(l.amount) / 100) || '.' || printf('%02d', abs(l.amount) % 100)
$year_lines
ORDER BY v.date, v.series, v.number, l.position;
SQL
  echo "$stamp" > "$journal.stamp"
}

names=()
commands=()
prepares=()
# add NAME COMMAND [PREPARE]: PREPARE runs before each timing of COMMAND, outside the time.
add() {
  names+=("$1")
  commands+=("$2")
  prepares+=("${3:-}")
}

# Runs every command once per round, `runs` rounds after one uncounted round; fills ms[name,round]
# and kb[name] (the largest peak resident memory seen).
declare -A ms kb
measure() {
  local round i start end peak
  for round in $(seq 0 "$runs"); do
    for i in "${!names[@]}"; do
      if [ -n "${prepares[$i]}" ]; then bash -c "${prepares[$i]}"; fi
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

row() {
  printf '%-46s %7.0f ms %8.2f x %8.2f x %7d MB\n' "$1" "$(median_ms "$2")" \
    "$(median_ratio "$2" plain)" "$(median_ratio "$2" ours)" "$(( ${kb[$2]} / 1024 ))"
}

trial="$build/bench/trial-balance"
sizes=(5000 100000)
if [ -f "$data/1000000/ready" ]; then sizes+=(1000000); fi

for size in "${sizes[@]}"; do
  root="$data/$size"
  if [ ! -f "$root/ready" ]; then
    rm -rf "$root"
    "$build/bench/generate-company" --root="$root" --vouchers="$size" >/dev/null
    echo "seed 1" > "$root/ready"
  fi
  company=$(file_of "$root")
  plain="$build/peers-$size.plain.sqlite"
  journal="$build/peers-$size.journal"
  prepare_peers "$company" "$plain" "$journal"
  # Checked once, as the app's opening does; the finding is kept for every program after it.
  "$trial" --root="$root" --check >/dev/null
  fresh="$build/peers-$size.unchecked"

  names=()
  commands=()
  prepares=()
  unset ms kb
  declare -A ms kb
  add ours "'$trial' --root='$root'"
  add first "'$trial' --root='$fresh'" "rm -rf '$fresh' && mkdir -p '$fresh' && cp -a '$root/Företag' '$fresh/'"
  add lines "'$trial' --root='$root' --route=lines"
  add plain "sqlite3 -readonly '$plain' 'SELECT account, sum(amount) FROM line GROUP BY account'"
  add join "sqlite3 -readonly '$company' \"SELECT l.account, sum(l.amount) $year_lines GROUP BY l.account\""
  add ledger "ledger -f '$journal' balance"
  if [ "$size" -lt 1000000 ]; then add hledger "hledger -f '$journal' balance"; fi

  echo
  echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  measure
  echo "Load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "Trial balance of one year: $(grep -c '^[0-9]' "$journal") vouchers," \
    "$(grep -c '^    ' "$journal") lines; $runs alternated rounds after one warm-up"
  printf '%-46s %10s %10s %10s %10s\n' "whole process" "median" "time /" "time /" "peak"
  printf '%-46s %10s %10s %10s %10s\n' "" "" "plain" "ours" "memory"
  row "Varnolt trial-balance, the company checked once" ours
  row "the same, first opening of a file never checked" first
  row "the same summing the lines (the route before)" lines
  row "sqlite3, plain (account, amount) table" plain
  row "sqlite3, GROUP BY account over the file's join" join
  row "ledger balance ($(ledger --version | head -1 | awk '{print $2}' | tr -d ','))" ledger
  if [ "$size" -lt 1000000 ]; then
    row "hledger balance ($(hledger --version | awk '{print $2}' | tr -d ','))" hledger
  fi
  printf 'goals at %s vouchers: ours / plain table %.2f x (within 2 x), ledger / ours %.2f x' \
    "$size" "$(median_ratio ours plain)" "$(median_ratio ledger ours)"
  printf ' (10 x or more at 100,000), ours / the route before %.2f x (no slower at 5,000)\n' \
    "$(median_ratio ours lines)"
  echo "(the goals are of the company checked once and opened again; the first opening of a" \
    "file never checked is told above, not held to them)"
  rm -rf "$fresh"
done
