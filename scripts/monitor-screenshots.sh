#!/usr/bin/env bash
# PNG pictures of the link monitor in each of the three languages, linked to cnc-sim with a
# counting status word, into screenshots/LinkMonitor_<language>.png.
#   monitor-screenshots.sh [build folder]     (default: build; Timer and cnc-sim built there)
# Runs the real program (--link --monitor) on a virtual display, so fonts and window sizes are
# those a user sees.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build}
mkdir -p "$here/screenshots"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" bash -s "$here" "$build" <<'SCRIPT'
set -euo pipefail
here=$1 build=$2
folder=$(mktemp -d)
sim=""
cleanup() { [ -n "$sim" ] && kill "$sim" 2>/dev/null; rm -rf "$folder"; }
trap cleanup EXIT
"$build/bin/cnc-sim" --listen 127.0.0.1:0 --port-file "$folder/port" --every 165 </dev/null >"$folder/cnc-sim.log" 2>&1 &
sim=$!
for _ in $(seq 1 200); do [ -s "$folder/port" ] && break; sleep 0.05; done

languages=(Chinese English ChineseF)
titles=("连接监视器" "Link Monitor" "連線監視器")
for index in 0 1 2; do
  program="$folder/${languages[$index]}"
  mkdir -p "$program/Config" "$program/user"
  cp "$build/bin/Timer" "$program/"
  cp -r "$build/bin/Language" "$program/"
  printf '[Main]\nlanguage_index=%s\n' "$index" >"$program/Config/Environment.ini"
  printf '[Ports]\nCOM1=rfc2217://127.0.0.1:%s\n' "$(cat "$folder/port")" >"$program/Config/Ports.ini"
  XDG_CONFIG_HOME="$program/user" "$program/Timer" --link --monitor >"$program/timer.log" 2>&1 &
  timer=$!
  window=""
  for _ in $(seq 1 100); do
    window=$(xdotool search --all --pid "$timer" --name "^${titles[$index]}\$" 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no monitor window for ${languages[$index]}" >&2; cat "$program/timer.log" >&2; exit 1; }
  sleep 3  # a few replies, so the word has counted and a bit is marked
  shot="$here/screenshots/LinkMonitor_${languages[$index]}.png"
  import -window "$window" "$shot"
  echo "saved $shot"
  kill "$timer"
  wait "$timer" 2>/dev/null || true
done
SCRIPT
