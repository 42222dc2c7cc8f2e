#!/usr/bin/env bash
# PNG pictures of the machine state window in each of the three languages on a 1024x600 screen,
# linked to cnc-sim playing the sample machine day with the sample lathe profile whose running state
# has a long name, with a week of history behind it, into screenshots/StateWindow_<language>.png.
#   state-screenshots.sh [build folder]     (default: build; Timer and cnc-sim built there)
# Runs the real program (--link --state) on a virtual display, so fonts and window sizes are
# those a user sees. The week is made up (fixed seed) and written with the sqlite3 command into
# the history file beside the settings, in the schema of link/StateHistory.h.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"
build=$(build_folder "${1:-}")
mkdir -p "$here/screenshots"
exec xvfb-run -a -s "-screen 0 1024x600x24 -dpi 96" bash -s "$here" "$build" <<'SCRIPT'
set -euo pipefail
here=$1 build=$2
. "$here/scripts/lib.sh"
scratch_with_cnc_sim "$build" --script "$here/data/samples/machine-day.script" --every 165

# The running state's name, longer than the window is wide.
running="Running the second operation on the sub-spindle with the bar feeder loaded and the coolant on"
# Eight days of changes up to a minute ago: runs of 5 to 45 minutes, mostly running.
now_ms=$(( $(date +%s) * 1000 ))
awk -v from=$(( now_ms - 8 * 86400000 )) -v to=$(( now_ms - 60000 )) -v q="'" -v running="$running" 'BEGIN {
  srand(7)
  print "CREATE TABLE state_changes (machine TEXT NOT NULL, time_ms INTEGER NOT NULL, state TEXT NOT NULL,"
  print " category TEXT NOT NULL, status_word INTEGER NOT NULL);"
  print "CREATE INDEX state_changes_by_machine_time ON state_changes (machine, time_ms);"
  print "PRAGMA user_version = 1;"
  print "BEGIN;"
  count = split("Running|running|1 Running|running|1 Running|running|1 Running|running|1 Idle|idle|0 " \
                "Feed_hold|hold|3 Alarm|alarm|32 Emergency_stop|emergency|128 No_link|off|0", states, " ")
  for (t = from; t < to; t += int((5 + rand() * 40) * 60000)) {
    split(states[1 + int(rand() * count)], state, "|")
    gsub(/_/, " ", state[1])
    if (state[1] == "Running") state[1] = running
    printf "INSERT INTO state_changes VALUES (%sLathe 3%s, %.0f, %s%s%s, %s%s%s, %d);\n", q, q, t, q, state[1], q, q, state[2], q, state[3]
  }
  print "COMMIT;"
}' >"$folder/history.sql"

languages=(Chinese English ChineseF)
titles=("机床状态 - Lathe 3" "Machine state - Lathe 3" "機床狀態 - Lathe 3")
# The first window of the program that has the title, in $window.
state_window() {
  window=$(xdotool search --all --pid "$timer" --name "^$1\$" 2>/dev/null | head -1) && [ -n "$window" ]
}
for index in 0 1 2; do
  program="$folder/${languages[$index]}"
  program_copy "$build" "$program"
  printf '[Main]\nlanguage_index=%s\n' "$index" >"$program/Config/Environment.ini"
  map_com1 "$folder/port" "$program/Config/Ports.ini"
  sed "s/^4=Running|/4=$running|/" "$here/data/samples/Machine.ini" >"$program/Config/Machine.ini"
  sqlite3 "$program/Config/StateHistory.db" <"$folder/history.sql"
  XDG_CONFIG_HOME="$program/user" "$program/Timer" --link --state >"$program/timer.log" 2>&1 &
  timer=$!
  wait_for 10 state_window "${titles[$index]}" \
    || { echo "no state window for ${languages[$index]}" >&2; cat "$program/timer.log" >&2; exit 1; }
  sleep 22  # past the day's first idle spell, so the machine is running
  shot="$here/screenshots/StateWindow_${languages[$index]}.png"
  import -window "$window" "$shot"
  echo "saved $shot"
  kill "$timer"
  wait "$timer" 2>/dev/null || true
done
SCRIPT
