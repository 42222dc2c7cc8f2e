#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program from its build folder, linked out of
# the box: unless <build>/bin/Config/Ports.ini already maps the ports (a user's own mapping is
# never overwritten), COM1 is pointed at the controller simulator cnc-sim on a free loopback port,
# which stops when the program ends. The simulator plays the sample lathe's day
# (data/samples/machine-day.script), and when <build>/bin/Config/Machine.ini does not exist the
# sample profile that names its states is put there and kept (an existing profile is never
# touched). The program starts with --state, so the machine state window opens beside it. Without
# a display the same runs under a virtual one: the program starts with --link as well, and the
# script saves screenshots of the linked window and of the state window and prints their paths.
#   run.sh [build folder]     (default: build)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
. scripts/lib.sh
build=$(build_folder "${1:-}")
bash scripts/install-deps.sh
bash scripts/build.sh "$build"

program_folder=$build/bin
ports=$program_folder/Config/Ports.ini
profile=$program_folder/Config/Machine.ini
samples=$here/data/samples
cnc_sim_pid=
stop_simulator() { [ -n "$cnc_sim_pid" ] && kill "$cnc_sim_pid" 2>/dev/null && wait "$cnc_sim_pid" 2>/dev/null; true; }
trap stop_simulator EXIT

if [ ! -e "$ports" ]; then
  port_file=$(mktemp)
  # A reply every poll, as a controller that reports on its own: the program sends its request
  # once, and a state is only as fresh as the newest reply.
  start_cnc_sim "$program_folder/cnc-sim" "$port_file" "$build/cnc-sim.log" \
    --script "$samples/machine-day.script" --every 165 </dev/null
  mkdir -p "$program_folder/Config"
  if [ ! -e "$profile" ] && [ ! -L "$profile" ]; then
    cp -n "$samples/Machine.ini" "$profile"
    echo "Config/Machine.ini is the sample lathe's profile ($profile): edit it for your machine"
  fi
  map_com1 "$port_file" "$ports.session"
  rm -f "$port_file"
  # Only for this session: the mapping goes away with the simulator.
  mv "$ports.session" "$ports"
  trap 'rm -f "$ports"; stop_simulator' EXIT
  echo "COM1 is the controller simulator on $(sed -n 's/^COM1=//p' "$ports"), playing a lathe's day" \
    "(log: $build/cnc-sim.log)"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$program_folder/Timer" --state
  exit
fi

echo "No display: running under a virtual display (xvfb-run), linking and taking screenshots."
mkdir -p "$here/screenshots"
shot=$here/screenshots/linked-window.png
state_shot=$here/screenshots/state-window.png
QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1024x600x24' bash -c '
  set -e
  . "$4"
  "$1/Timer" --link --state & pid=$!
  # The state window by its title in any of the three languages; the main window is the other.
  state=$(xdotool search --sync --onlyvisible --pid "$pid" --name "^(Machine state|机床状态|機床狀態)" | head -n1)
  window=$(xdotool search --onlyvisible --pid "$pid" | grep -vx "$state" | head -n1)
  # Linked once the controller has answered the request program (the picture is taken in any
  # case); then a moment for the panels to repaint.
  wait_for 5 grep -q "^tx " "$2" 2>/dev/null || true
  sleep 0.5
  import -window "$window" "$3"
  import -window "$state" "$5"
  kill -TERM "$pid"
  wait "$pid"' _ "$program_folder" "$build/cnc-sim.log" "$shot" "$here/scripts/lib.sh" "$state_shot"
echo "Screenshot of the linked window: $shot"
echo "Screenshot of the machine state window: $state_shot"
