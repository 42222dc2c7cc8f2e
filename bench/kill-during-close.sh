#!/usr/bin/env bash
# Kills the program at random moments of its close, many times, and checks that the settings
# file is always whole: the old content or the new one, never a mix, and that no temporary file
# outlives the next write. Reports figures; it is no timed test.
#   kill-during-close.sh [build folder]      (default: build; Timer must be built there)
# Environment: TRIES (default 300).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"
build=$(build_folder "${1:-}")
tries=${TRIES:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/bin/Timer" "$work/"
mkdir -p "$work/Config" "$work/Language"
# Every key in hexadecimal: the program reads each and writes it back in decimal, so each of the
# seven lines tells whether it was written.
old=$'[Main]\nPort=0x9\nBaud=0x6\nParity=0x0\nDataBits=0x1\nStopBits=0x0\nlanguage_index=0x2\nsleep_time=0x258\n'
new=$'[Main]\nPort=9\nBaud=6\nParity=0\nDataBits=1\nStopBits=0\nlanguage_index=2\nsleep_time=600\n'
whole_old=0 whole_new=0 mixed=0 leftovers_seen=0 leftovers_after_write=0
for ((i = 0; i < tries; i++)); do
  printf '%s' "$old" > "$work/Config/Environment.ini"
  QT_QPA_PLATFORM=offscreen "$work/Timer" >/dev/null 2>&1 &
  pid=$!
  # Wait for the window (the file was read), then ask it to close and kill it a moment later.
  sleep 0.3
  kill -TERM "$pid" 2>/dev/null || true
  sleep "0.00$((RANDOM % 10))$((RANDOM % 10))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  content=$(cat "$work/Config/Environment.ini"; echo x)
  content=${content%x}
  if [ "$content" = "$old" ]; then whole_old=$((whole_old + 1))
  elif [ "$content" = "$new" ]; then whole_new=$((whole_new + 1))
  else mixed=$((mixed + 1)); fi
  if ls -A "$work/Config" | grep -q '^\.Environment\.ini\.tmp-'; then
    leftovers_seen=$((leftovers_seen + 1))
  fi
done
# One more run that closes normally: its write removes what killed runs left behind.
QT_QPA_PLATFORM=offscreen "$work/Timer" >/dev/null 2>&1 &
pid=$!; sleep 0.5; kill -TERM "$pid"; wait "$pid" || true
leftovers_after_write=$(ls -A "$work/Config" | grep -c '^\.Environment\.ini\.tmp-' || true)
echo "tries: $tries  old file: $whole_old  new file: $whole_new  mixed: $mixed"
echo "runs that left a temporary file: $leftovers_seen  temporary files after the next write: $leftovers_after_write"
[ "$mixed" -eq 0 ] && [ "$leftovers_after_write" -eq 0 ]
