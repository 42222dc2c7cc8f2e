#!/usr/bin/env bash
# Kills a state history writer with kill -9 at random moments, many times over one database, and
# reports figures; it is no timed test.
#   history-kill.sh [build folder] [integrity|gap]   (default: build, integrity; bench/HistoryWriter
#                                                     must be built there)
# integrity: a writer flooding changes; checks after each kill that the database passes PRAGMA
#   integrity_check and holds at least every change the writer had seen committed.
# gap: a run of one machine, changing state every 25 s and marked alive each poll tick; after
#   each kill the next start puts "No record" where the run was last known alive, and the script
#   reports how far before the kill that lies: the time a crash may still count as the last state.
# Environment: TRIES (default 100); for gap LONGEST, the longest run before a kill (s, default 30).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"
build=$(build_folder "${1:-}")
writer="$build/bench/HistoryWriter"
tries=${TRIES:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
database="$work/history.db"

integrity() {
  local damaged=0 short=0 rows=0 committed_total=0 pid committed previous result
  for ((i = 0; i < tries; i++)); do
    "$writer" "$database" write >"$work/written" 2>>"$work/problems" &
    pid=$!
    # Wait for the first batch to land in this run, then kill at a random moment after it.
    wait_for 10 grep -q . "$work/written"
    sleep "0.$((RANDOM % 3))$((RANDOM % 10))"
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
    # Written() counts rows whose COMMIT returned: the database must hold at least these.
    committed=$(tail -n 1 "$work/written")
    committed_total=$((committed_total + committed))
    previous=$rows
    if result=$("$writer" "$database" check); then :; else damaged=$((damaged + 1)); fi
    rows=${result##* }
    if ((rows < previous + committed)); then short=$((short + 1)); fi
  done
  echo "kills: $tries  integrity_check not ok: $damaged  kills that lost committed changes: $short"
  echo "rows: $rows  (committed as seen by the writers: $committed_total)  database: $(du -k "$database" | cut -f1) KB"
  [ "$damaged" -eq 0 ] && [ "$short" -eq 0 ]
}

gap() {
  local longest=${LONGEST:-30} pid killed no_record
  : >"$work/gaps"
  for ((i = 0; i < tries; i++)); do
    : >"$work/running"
    "$writer" "$database" run >"$work/running" 2>>"$work/problems" &
    pid=$!
    wait_for 10 grep -q recording "$work/running"
    sleep "$(awk -v r="$RANDOM" -v l="$longest" 'BEGIN { printf "%.3f", 0.2 + (l - 0.2) * r / 32767 }')"
    killed=$(date +%s%3N)
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
    no_record=$("$writer" "$database" restart 2>>"$work/problems")
    echo $((killed - no_record)) >>"$work/gaps"
  done
  sort -n "$work/gaps" | awk '
    { gap[NR] = $1; sum += $1; if ($1 > 10000) late++; if ($1 < 0) after++ }
    END {
      printf "kills: %d  \"No record\" before the kill, ms: min %d  median %d  mean %.0f  90%% %d  max %d\n",
             NR, gap[1], gap[int((NR + 1) / 2)], sum / NR, gap[int(NR * 0.9 + 0.5)], gap[NR]
      printf "more than 10 s before the kill: %d  after it: %d\n", late + 0, after + 0
    }'
}

status=0
case "${2:-integrity}" in
  integrity) integrity || status=$? ;;
  gap) gap ;;
  *) echo "usage: history-kill.sh [build folder] [integrity|gap]" >&2; exit 2 ;;
esac
if [ -s "$work/problems" ]; then echo "writer messages:"; sort "$work/problems" | uniq -c; fi
exit "$status"
