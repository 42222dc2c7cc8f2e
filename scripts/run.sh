#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program from its build folder, linked out of
# the box: unless build/bin/Config/Ports.ini already maps the ports (a user's own mapping is
# never overwritten), COM1 is pointed at the controller simulator cnc-sim on a free loopback port,
# which stops when the program ends. Without a display the same runs under a virtual one: the
# program starts with --link, and the script saves a screenshot of the linked window and prints
# its path.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh
bash scripts/build.sh build

program_folder=$here/build/bin
ports=$program_folder/Config/Ports.ini
simulator_pid=
stop_simulator() { [ -n "$simulator_pid" ] && kill "$simulator_pid" 2>/dev/null && wait "$simulator_pid" 2>/dev/null; true; }
trap stop_simulator EXIT

if [ ! -e "$ports" ]; then
  port_file=$(mktemp)
  "$program_folder/cnc-sim" --listen 127.0.0.1:0 --port-file "$port_file" </dev/null >"$here/build/cnc-sim.log" 2>&1 &
  simulator_pid=$!
  for _ in $(seq 1 100); do [ -s "$port_file" ] && break; sleep 0.05; done
  [ -s "$port_file" ] || { echo "cnc-sim did not start; see build/cnc-sim.log" >&2; exit 1; }
  mkdir -p "$program_folder/Config"
  printf '[Ports]\nCOM1=rfc2217://127.0.0.1:%s\n' "$(cat "$port_file")" >"$ports.session"
  rm -f "$port_file"
  # Only for this session: the mapping goes away with the simulator.
  mv "$ports.session" "$ports"
  trap 'rm -f "$ports"; stop_simulator' EXIT
  echo "COM1 is the controller simulator on $(sed -n 's/^COM1=//p' "$ports") (log: build/cnc-sim.log)"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$program_folder/Timer"
  exit
fi

echo "No display: running under a virtual display (xvfb-run), linking and taking a screenshot."
mkdir -p "$here/screenshots"
shot=$here/screenshots/linked-window.png
QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 800x600x24' bash -c '
  set -e
  "$1/Timer" --link & pid=$!
  window=$(xdotool search --sync --onlyvisible --pid "$pid" | head -n1)
  # Linked once the controller has answered the request program; then a moment for the
  # panels to repaint.
  for _ in $(seq 1 50); do grep -q "^tx " "$2" 2>/dev/null && break; sleep 0.1; done
  sleep 0.5
  import -window "$window" "$3"
  kill -TERM "$pid"
  wait "$pid"' _ "$program_folder" "$here/build/cnc-sim.log" "$shot"
echo "Screenshot of the linked window: $shot"
