#!/usr/bin/env bash
# Start-up time and memory to the first frame: the program against a bare Qt main window
# (bench/BareWindow.cpp) on the same display.
#   startup.sh [build folder]      (default: build; Timer and BareWindow must be built there)
# Environment: ROUNDS (default 5), LANGUAGE_INDEX (the program's language: 0 simplified Chinese,
# 1 English, the default, 2 traditional Chinese), VERBOSE (set: every run's figures on stderr).
#
# Both run under an Xvfb of their own, one after the other in each round after a warm-up run of
# each, with TIMER_FIRST_FRAME_REPORT set: at its first frame drawn and handed to the display,
# each prints the time and ends (platform/qt/FirstFrame.h). A figure is that time less the
# time taken just before the program was started, so it covers the start of the process, the
# loading of its libraries and everything up to the first frame. The program runs from a copy
# in a temporary program folder, as a first start there would, or with the language asked for.
# Prints the medians: "bare N ms, Timer M ms, ratio R", then the same for the processor time
# each had used by its first frame, the steadier figure on a busy machine. Then the peak resident
# memory each had by its first frame, from runs of their own (the runner that reads it would
# otherwise be timed too): "memory: bare N MB, Timer M MB, M - N above the bare window".
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"
build=$(build_folder "${1:-}")
rounds=${ROUNDS:-5}

folder=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT

program_copy "$build" "$folder"
if [ -n "${LANGUAGE_INDEX:-}" ]; then
  printf '[Main]\nlanguage_index=%s\n' "$LANGUAGE_INDEX" >"$folder/Config/Environment.ini"
fi

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$folder/display" 2>"$folder/xvfb.log" &
xvfb=$!
wait_for 20 test -s "$folder/display" || { echo "Xvfb did not start:" >&2; cat "$folder/xvfb.log" >&2; exit 1; }
DISPLAY=":$(cat "$folder/display")"
export DISPLAY QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$folder/user"
export TIMER_FIRST_FRAME_REPORT=1

# first_frame PROGRAM: "WALL PROCESSOR", in microseconds: from just before PROGRAM starts to its
# first frame, and the processor time PROGRAM had used by then.
first_frame() {
  local started=${EPOCHREALTIME/[.,]/} output shown processor
  output=$("$1" 2>"$folder/stderr") || { echo "$1 failed:" >&2; cat "$folder/stderr" >&2; return 1; }
  read -r shown processor < <(sed -n 's/^first-frame //p' <<<"$output")
  [ -n "$shown" ] || { echo "$1 ended without a first frame" >&2; return 1; }
  echo "$((shown - started)) $processor"
}

# peak_memory PROGRAM: the peak resident memory in kB PROGRAM had when it ended at its first
# frame, as the kernel counts it for a child that has ended.
peak_memory() {
  python3 - "$1" 2>"$folder/stderr" <<'PY' || { echo "$1 failed:" >&2; cat "$folder/stderr" >&2; return 1; }
import os, subprocess, sys
child = subprocess.Popen([sys.argv[1]], stdout=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit("ended with status %d" % os.waitstatus_to_exitcode(status))
print(usage.ru_maxrss)
PY
}

# A table of runs: one "program wall processor memory" line each, from the warm-up runs on.
first_frame "$build/bench/BareWindow" >/dev/null
first_frame "$folder/Timer" >/dev/null
for ((round = 1; round <= rounds; round++)); do
  echo "bare $(first_frame "$build/bench/BareWindow") $(peak_memory "$build/bench/BareWindow")"
  echo "Timer $(first_frame "$folder/Timer") $(peak_memory "$folder/Timer")"
done >"$folder/runs"
[ -z "${VERBOSE:-}" ] || cat "$folder/runs" >&2

# median PROGRAM COLUMN: the median of one column of PROGRAM's runs, in thousands (ms of us, MB of kB).
median() {
  awk -v program="$1" -v column="$2" '$1 == program { print $column }' "$folder/runs" | sort -n \
    | awk '{ value[NR] = $1 } END { printf "%.1f", ((NR % 2) ? value[(NR + 1) / 2] : (value[NR / 2] + value[NR / 2 + 1]) / 2) / 1000 }'
}

# figures LABEL COLUMN: one line of medians and their ratio.
figures() {
  local bare timer
  bare=$(median bare "$2")
  timer=$(median Timer "$2")
  awk -v label="$1" -v bare="$bare" -v timer="$timer" \
    'BEGIN { printf "%sbare %s ms, Timer %s ms, ratio %.2f\n", label, bare, timer, timer / bare }'
}

figures "" 2
figures "on a processor: " 3
bare_memory=$(median bare 4)
timer_memory=$(median Timer 4)
awk -v bare="$bare_memory" -v timer="$timer_memory" \
  'BEGIN { printf "memory: bare %s MB, Timer %s MB, %.1f MB above the bare window\n", bare, timer, timer - bare }'
