#!/usr/bin/env bash
# PNG pictures of the plant board, its TV mode, a machine's page and the plant's report in each of
# the three languages at 1920x1080 (a hall's TV), 1024x600 (a tablet) and a phone's 390x844, from
# headless chromium against a real cnc-timer-link linked to cnc-sim playing fourteen machines,
# with a made-up day of history behind them, into OUT (default /tmp/shots-board).
#   board-screenshots.sh [build folder] [OUT]     (default: build; cnc-sim and cnc-timer-link built there)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"
build=$(build_folder "${1:-}")
out=${2:-/tmp/shots-board}
mkdir -p "$out"
exec /usr/bin/python3 "$here/scripts/board_screenshots.py" "$build" "$here" "$out"
