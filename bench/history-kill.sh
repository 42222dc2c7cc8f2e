#!/usr/bin/env bash
# Kills a state history writer with kill -9 at random moments, many times over one database, and
# checks after each kill that the database passes PRAGMA integrity_check and holds at least every
# change the writer had seen committed. Reports figures; it is no timed test.
#   history-kill.sh [build folder]      (default: build; bench/HistoryWriter must be built there)
# Environment: TRIES (default 100).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"
build=$(build_folder "${1:-}")
writer="$build/bench/HistoryWriter"
tries=${TRIES:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
database="$work/history.db"
damaged=0 short=0 rows=0 committed_total=0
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
if [ -s "$work/problems" ]; then echo "writer messages:"; sort "$work/problems" | uniq -c; fi
[ "$damaged" -eq 0 ] && [ "$short" -eq 0 ]
