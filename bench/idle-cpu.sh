#!/usr/bin/env bash
# Processor time the program uses while linked and polling, as a percentage of one core.
#   idle-cpu.sh [build folder]      (default: build; Timer and cnc-sim must be built there)
# Environment: MEASURE_SECONDS (default 10), SETTLE_SECONDS (default 2), EVERY_MS (cnc-sim sends a
# reply every so many ms after the first request; default: only the one reply to the request),
# TIMER_OPTIONS (more options for the program, such as --monitor).
#
# The program runs headless (QT_QPA_PLATFORM=offscreen) from a copy in a temporary program folder,
# started with --link, with COM1 mapped to cnc-sim over the network serial device. The figure
# comes from each thread's scheduler statistics (/proc/<pid>/task/*/schedstat, first field:
# nanoseconds on a processor), not from the 10 ms clock tick, which cannot see a thread that
# wakes for microseconds at a time.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"
build=$(build_folder "${1:-}")
measure=${MEASURE_SECONDS:-10}
settle=${SETTLE_SECONDS:-2}

folder=$(mktemp -d)
cnc_sim_pid=""
timer=""
cleanup() {
  [ -n "$timer" ] && kill "$timer" 2>/dev/null && wait "$timer" 2>/dev/null || true
  [ -n "$cnc_sim_pid" ] && kill "$cnc_sim_pid" 2>/dev/null && wait "$cnc_sim_pid" 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT

program_copy "$build" "$folder"
sim_options=()
[ -n "${EVERY_MS:-}" ] && sim_options+=(--every "$EVERY_MS")
start_cnc_sim "$build/bin/cnc-sim" "$folder/port" "$folder/cnc-sim.log" "${sim_options[@]}" </dev/null
map_com1 "$folder/port" "$folder/Config/Ports.ini"

XDG_CONFIG_HOME="$folder/user" QT_QPA_PLATFORM=offscreen "$folder/Timer" --link ${TIMER_OPTIONS:-} >"$folder/timer.log" 2>&1 &
timer=$!
# Linked once cnc-sim has answered the request program.
wait_for 10 grep -q '^tx ' "$folder/cnc-sim.log" \
  || { echo "the program did not link:" >&2; cat "$folder/cnc-sim.log" "$folder/timer.log" >&2; exit 1; }
sleep "$settle"

before=$(thread_ns "$timer")
start=$(date +%s%N)
sleep "$measure"
after=$(thread_ns "$timer")
end=$(date +%s%N)
kill -0 "$timer" 2>/dev/null || { echo "the program ended while measured:" >&2; cat "$folder/timer.log" >&2; exit 1; }

# Per thread, then in all; a thread that came or went meanwhile counts from zero or not at all.
awk -v wall="$((end - start))" -v seconds="$measure" '
  NR == FNR { before[$1] = $3; next }
  { used = $3 - before[$1]; total += used
    printf "  thread %-8s %-16s %9.3f ms  %7.4f %%\n", $1, $2, used / 1e6, 100 * used / wall }
  END { printf "Timer linked to cnc-sim, %d s: %.3f ms on a processor = %.4f %% of one core\n",
               seconds, total / 1e6, 100 * total / wall }
' <(echo "$before") <(echo "$after")
