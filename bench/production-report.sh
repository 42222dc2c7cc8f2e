#!/usr/bin/env bash
# cnc-timer-report's production reports from the benchmark's history of 100 machines x 365 days
# x 500 changes a day with parts and reasons (bench/StateHistory_bench.cpp builds it once, at
# HISTORY_BENCH_DB, default /tmp/cnc-timer-history-bench.db): OEE by shift of one machine over
# 31 days, and the time per category of every machine over one day, with a plan (breaks and a
# calendar) and without, each the whole program from start to exit.
#   production-report.sh [build folder]   (default: build; cnc-timer-report and StateHistory_bench built there)
# Environment: ROUNDS (default 5). Prints each report's median and slowest wall time in ms and
# its line count; no figure fails the script.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"
build=$(build_folder "${1:-}")
rounds=${ROUNDS:-5}
database=${HISTORY_BENCH_DB:-/tmp/cnc-timer-history-bench.db}
report="$build/bin/cnc-timer-report"

if [ ! -s "$database.rows" ]; then
  echo "building the benchmark history at $database (a few minutes)" >&2
  HISTORY_BENCH_FULL=1 HISTORY_BENCH_DB="$database" "$build/bench/StateHistory_bench" \
    --benchmark_filter=ReportOneMachine31DaysByShift >/dev/null
fi

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
# Three shifts and the ideal cycle; then a break in each shift and Sundays off, all the planned
# time's parts (without them the time per category needs no stop reasons read).
cat >"$folder/Unplanned.ini" <<'INI'
[Machine]
Name=Machine 50
IdealCycle=95
[Shifts]
1=06:00-14:00
2=14:00-22:00
3=22:00-06:00
INI
cat "$folder/Unplanned.ini" - >"$folder/Machine.ini" <<'INI'
[Breaks]
1=10:00-10:15
2=18:00-18:15
3=02:00-02:15
[Calendar]
Off=Sun
INI

# The generator's days are UTC days up to the day it began, a day or less before it wrote the
# row count beside the database: the last full day is two days before that.
export TZ=UTC
built=$(date -u -r "$database.rows" +%F)
days_before_last() { date -u -d "$built $((2 + $1)) days ago" +%F; }

# time_report NAME ARGUMENT...: runs the report ROUNDS times after a warm-up run and prints
# "NAME: median N ms, slowest M ms, L lines".
time_report() {
  local name=$1 started ended lines
  shift
  local times=()
  "$report" "$@" >"$folder/out"
  lines=$(wc -l <"$folder/out")
  for ((round = 0; round < rounds; round++)); do
    started=${EPOCHREALTIME/[.,]/}
    "$report" "$@" >/dev/null
    ended=${EPOCHREALTIME/[.,]/}
    times+=($(((ended - started) / 1000)))
  done
  local sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  echo "$name: median ${sorted[$((rounds / 2))]} ms, slowest ${sorted[$((rounds - 1))]} ms, $lines lines"
}

time_report "oee by shift, one machine, 31 days" --history "$database" --machine "Machine 50" \
  --from "$(days_before_last 30)" --to "$(days_before_last 0)" --what oee --by shift --profile "$folder/Machine.ini"
time_report "categories, every machine, one day" --history "$database" \
  --from "$(days_before_last 0)" --to "$(days_before_last 0)" --what categories --by day --profile "$folder/Machine.ini"
time_report "categories, every machine, one day, no breaks or calendar" --history "$database" \
  --from "$(days_before_last 0)" --to "$(days_before_last 0)" --what categories --by day --profile "$folder/Unplanned.ini"
