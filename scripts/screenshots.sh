#!/usr/bin/env bash
# PNG pictures of the main window, the port map window and the library's two dialogs in each of the three languages, into screenshots/.
#   screenshots.sh [build folder]     (default: build-screenshots)
# Runs headless: under xvfb-run when XVFB=1, otherwise on Qt's offscreen platform.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"
build=$(build_folder "${1:-}" build-screenshots)
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --target screenshots -j 2
mkdir -p "$here/screenshots"
if [ "${XVFB:-0}" = 1 ]; then
  xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$build/bin/screenshots" "$here/screenshots"
else
  QT_QPA_PLATFORM=offscreen "$build/bin/screenshots" "$here/screenshots"
fi
