#!/usr/bin/env bash
# Installs what is missing, builds a Release tree and starts a program:
#   scripts/run.sh [varnolt | varnolt-mcp] [arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh run

build=build/release
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLT_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)"

program="${1:-}"
[ $# -gt 0 ] && shift
desktop="$build/apps/desktop/Varnolt"
mcp="$(pwd)/$build/apps/mcp/varnolt-mcp"
case "$program" in
  varnolt|Varnolt) target="$desktop" ;;
  varnolt-mcp)     target="$mcp" ;;
  "")
    if [ -x "$desktop" ]; then target="$desktop"
    else
      echo "Varnolt: the desktop app is not built yet. Built is the MCP server for desktop AI clients:"
      echo "  $mcp"
      echo "Register that path as the command of an MCP server named \"varnolt\" (see README.md)."
      exit 0
    fi ;;
  *) echo "usage: scripts/run.sh [varnolt | varnolt-mcp]" >&2; exit 2 ;;
esac
if [ ! -x "$target" ]; then
  echo "$(basename "$target") is not built yet." >&2
  exit 1
fi
if [ "$target" = "$mcp" ] && [ -t 0 ]; then
  # Typed by hand: say where the program is and what it reads. Desktop AI clients start the
  # program itself by this path, never through this script, whose build output goes to stdout.
  echo "varnolt-mcp: $mcp" >&2
  echo "varnolt-mcp: reading JSON-RPC messages, one per line; Ctrl+D ends." >&2
fi
exec "$target" "$@"
