#!/usr/bin/env bash
# Installs what is missing, builds a Release tree and starts a program:
#   scripts/run.sh [varnolt | varnolt-mcp] [arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

build=build/release
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLT_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)"

program="${1:-}"
[ $# -gt 0 ] && shift
desktop="$build/apps/desktop/Varnolt"
mcp="$build/apps/mcp/varnolt-mcp"
case "$program" in
  varnolt|Varnolt) target="$desktop" ;;
  varnolt-mcp)     target="$mcp" ;;
  "")
    if [ -x "$desktop" ]; then target="$desktop"
    elif [ -x "$mcp" ]; then target="$mcp"
    else
      echo "Varnolt: built so far are the bookkeeping core and the company store (libraries and tests); neither program exists yet."
      exit 0
    fi ;;
  *) echo "usage: scripts/run.sh [varnolt | varnolt-mcp]" >&2; exit 2 ;;
esac
if [ ! -x "$target" ]; then
  echo "$(basename "$target") is not built yet." >&2
  exit 1
fi
exec "$target" "$@"
