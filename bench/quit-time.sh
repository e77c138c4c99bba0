#!/usr/bin/env bash
# The time from a click on "Arkiv → Avsluta" to the end of the app's process, under Xvfb.
#   bench/quit-time.sh VARNOLT DATA_ROOT [RUNS] [WAIT] [RELAY_URL]
# Each run starts VARNOLT on DATA_ROOT, waits for its window and then WAIT seconds (0: quit while
# the opening's check of the books runs), clicks "Arkiv" and then "Avsluta", and prints the
# milliseconds from that click until the process had ended, with the load average beside it.
# RELAY_URL (from bench/relay-flood) connects the app to a relay that floods it with drafts.
set -euo pipefail
app=$1
root=$2
runs=${3:-5}
wait_s=${4:-3}
relay=${5:-}

display=":$((200 + $$ % 500))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
home=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$home"' EXIT
export DISPLAY=$display
mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
sleep 1

for run in $(seq "$runs"); do
  env HOME="$home" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb \
    VARNOLT_DATA_DIRECTORY="$root" ${relay:+VARNOLT_RELAY_URL="$relay"} \
    "$app" >>"${QUIT_LOG:-$home/log}" 2>&1 &
  pid=$!
  # The main window (1200 x 760), not a progress window or a notice that may come first.
  window=
  while [ -z "$window" ]; do
    sleep 0.2
    for candidate in $(xdotool search --onlyvisible --pid "$pid" --name . 2>/dev/null); do
      if xdotool getwindowgeometry "$candidate" 2>/dev/null | grep -q 'Geometry: 1200x760'; then
        window=$candidate
      fi
    done
  done
  sleep "$wait_s"
  # "Arkiv", the menu row's first title, then "Avsluta", its menu's last item (the window stands
  # at the screen's corner without a window manager; the places are those of the default font).
  xdotool mousemove --window "$window" 24 8 click 1
  sleep 0.7
  # From before the click: the time xdotool takes to send it is counted too.
  start=$(date +%s%N); echo "CLICK $((start / 1000000))" >> "${QUIT_LOG:-/dev/null}"
  xdotool mousemove --window "$window" 55 77 click 1
  # An app that does not end is ended after 10 s and told so.
  (sleep 10 && kill -9 "$pid" 2>/dev/null) &
  watcher=$!
  status=0
  wait "$pid" || status=$?
  end=$(date +%s%N)
  kill "$watcher" 2>/dev/null || true
  if [ "$status" -eq 137 ]; then
    printf 'did not end within 10 s (load %s)\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
  else
    printf '%d ms (load %s)\n' $(((end - start) / 1000000)) "$(cut -d' ' -f1-3 /proc/loadavg)"
  fi
done
