#!/usr/bin/env bash
# The link monitor under a controller that floods replies: memory stays bounded and the window
# keeps answering.
#   monitor-flood.sh [build folder]      (default: build; Timer and cnc-sim must be built there)
# Environment: SETTLE_SECONDS (default 3), MEASURE_SECONDS (default 17), EVERY_MS (cnc-sim's reply
# interval, default 1).
#
# The program runs headless with --link --monitor against cnc-sim over the network serial device.
# Reported: resident memory after settling and at the end (the traffic log is full after
# 10,000 lines, so the two should be close), the main thread's share of one core, and how long
# the window takes to answer a close request (SIGTERM closes the main window through the event
# loop, as a click on its close box does) while the flood goes on.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"
build=$(build_folder "${1:-}")
settle=${SETTLE_SECONDS:-3}
measure=${MEASURE_SECONDS:-17}

folder=$(mktemp -d)
cnc_sim_pid=""
timer=""
cleanup() {
  [ -n "$timer" ] && kill -KILL "$timer" 2>/dev/null || true
  [ -n "$cnc_sim_pid" ] && kill "$cnc_sim_pid" 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT

program_copy "$build" "$folder"
start_cnc_sim "$build/bin/cnc-sim" "$folder/port" "$folder/cnc-sim.log" --every "${EVERY_MS:-1}" </dev/null
map_com1 "$folder/port" "$folder/Config/Ports.ini"

XDG_CONFIG_HOME="$folder/user" QT_QPA_PLATFORM=offscreen "$folder/Timer" --link --monitor >"$folder/timer.log" 2>&1 &
timer=$!

rss() { sed -n 's/^VmRSS:[[:space:]]*//p' /proc/"$timer"/status; }
main_ns() { thread_ns "$timer" | awk -v main="$timer" '$1 == main { print $3 }'; }

sleep "$settle"
early=$(rss)
start_ns=$(main_ns)
start=$(date +%s%N)
sleep "$measure"
late=$(rss)
used=$(($(main_ns) - start_ns))
wall=$(($(date +%s%N) - start))

asked=$(date +%s%N)
kill -TERM "$timer"
wait "$timer" 2>/dev/null || true
answered=$(date +%s%N)
timer=""

echo "Timer --link --monitor, cnc-sim replying every ${EVERY_MS:-1} ms, $settle s settling, $measure s measured:"
echo "  resident memory after $settle s: $early; after $((settle + measure)) s: $late"
awk -v used="$used" -v wall="$wall" 'BEGIN { printf "  main thread: %.1f %% of one core\n", 100 * used / wall }'
awk -v ns="$((answered - asked))" 'BEGIN { printf "  close request answered (window closed, program ended) in %.0f ms\n", ns / 1e6 }'
