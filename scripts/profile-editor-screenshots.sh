#!/usr/bin/env bash
# PNG pictures of the machine profile editor in each of the three languages, linked to cnc-sim
# playing the sample machine day with the sample lathe profile, into screenshots/ProfileEditor_<language>.png
# and, of its second page, ProfileEditor_<language>_Stops.png.
#   profile-editor-screenshots.sh [build folder]     (default: build; Timer and cnc-sim built there)
# Runs the real program (--link --profile-editor) on a virtual display, so fonts and window sizes
# are those a user sees; the screen is 1024x600, the smallest the windows are made for.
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

languages=(Chinese English ChineseF)
titles=("机床配置" "Machine profile" "機床設定")
# The first window of the program that has the title, in $window.
editor_window() {
  window=$(xdotool search --all --pid "$timer" --name "^$1\$" 2>/dev/null | head -1) && [ -n "$window" ]
}
for index in 0 1 2; do
  program="$folder/${languages[$index]}"
  program_copy "$build" "$program"
  printf '[Main]\nlanguage_index=%s\n' "$index" >"$program/Config/Environment.ini"
  map_com1 "$folder/port" "$program/Config/Ports.ini"
  cp "$here/data/samples/Machine.ini" "$program/Config/Machine.ini"
  XDG_CONFIG_HOME="$program/user" "$program/Timer" --link --profile-editor >"$program/timer.log" 2>&1 &
  timer=$!
  wait_for 10 editor_window "${titles[$index]}" \
    || { echo "no profile editor for ${languages[$index]}" >&2; cat "$program/timer.log" >&2; exit 1; }
  sleep 22  # past the day's first idle spell, so the live bits show a running machine
  shot="$here/screenshots/ProfileEditor_${languages[$index]}.png"
  import -window "$window" "$shot"
  echo "saved $shot"
  # The second page, the stops, parts and alerts, by the keyboard as a user would turn to it.
  xdotool key --window "$window" ctrl+Tab
  sleep 1
  shot="$here/screenshots/ProfileEditor_${languages[$index]}_Stops.png"
  import -window "$window" "$shot"
  echo "saved $shot"
  kill "$timer"
  wait "$timer" 2>/dev/null || true
done
SCRIPT
