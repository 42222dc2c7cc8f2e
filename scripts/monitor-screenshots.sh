#!/usr/bin/env bash
# PNG pictures of the link monitor in each of the three languages, linked to cnc-sim with a
# counting status word, into screenshots/LinkMonitor_<language>.png.
#   monitor-screenshots.sh [build folder]     (default: build; Timer and cnc-sim built there)
# Runs the real program (--link --monitor) on a virtual display, so fonts and window sizes are
# those a user sees.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"
build=$(build_folder "${1:-}")
mkdir -p "$here/screenshots"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" bash -s "$here" "$build" <<'SCRIPT'
set -euo pipefail
here=$1 build=$2
. "$here/scripts/lib.sh"
scratch_with_cnc_sim "$build" --every 165

languages=(Chinese English ChineseF)
titles=("连接监视器" "Link Monitor" "連線監視器")
# The first window of the program that has the title, in $window.
monitor_window() {
  window=$(xdotool search --all --pid "$timer" --name "^$1\$" 2>/dev/null | head -1) && [ -n "$window" ]
}
for index in 0 1 2; do
  program="$folder/${languages[$index]}"
  program_copy "$build" "$program"
  printf '[Main]\nlanguage_index=%s\n' "$index" >"$program/Config/Environment.ini"
  map_com1 "$folder/port" "$program/Config/Ports.ini"
  XDG_CONFIG_HOME="$program/user" "$program/Timer" --link --monitor >"$program/timer.log" 2>&1 &
  timer=$!
  wait_for 10 monitor_window "${titles[$index]}" \
    || { echo "no monitor window for ${languages[$index]}" >&2; cat "$program/timer.log" >&2; exit 1; }
  sleep 3  # a few replies, so the word has counted and a bit is marked
  shot="$here/screenshots/LinkMonitor_${languages[$index]}.png"
  import -window "$window" "$shot"
  echo "saved $shot"
  kill "$timer"
  wait "$timer" 2>/dev/null || true
done
SCRIPT
