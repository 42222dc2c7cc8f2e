#!/usr/bin/env bash
# Runs the built program as an operator's shop PC meets it, each time as a real process under
# QT_QPA_PLATFORM=offscreen, closed with SIGTERM:
#   - run as root on a folder that belongs to another user, then as that user: both close, and
#     the settings file still belongs to the user;
#   - a settings file that cannot be written: the message goes to standard error and the
#     program ends, with a non-zero status, within a few seconds;
#   - a copy without the install mark whose Config is read-only: the same, nothing per user;
#   - a named pipe in place of the settings file and of a language file: the program starts
#     and ends.
# usage: check-shop-pc.sh [build folder]   (default: build; needs root for the first check)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"
build=$(build_folder "${1:-}")
work=$(mktemp -d)
chmod 755 "$work"  # the other user must reach the copy
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
user_id=4321
failures=0
fail() { echo "check-shop-pc: FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "check-shop-pc: ok: $*"; }

new_copy() {
  local folder=$work/$1
  mkdir -p "$folder/Language"
  cp "$build/bin/Timer" "$folder/"
  echo "$folder"
}

# Starts the program, waits until it has read its settings, sends SIGTERM and waits at most
# five seconds. Prints the exit status (or "still running") and keeps standard error in $2.
run_and_terminate() {
  local folder=$1 errors=$2; shift 2
  HOME=$work/home XDG_CONFIG_HOME='' QT_QPA_PLATFORM=offscreen "$@" "$folder/Timer" 2>"$errors" &
  local pid=$!
  wait_for 5 test -e "$folder/Language/English.Ini" || true
  sleep 0.3
  kill -TERM "$pid" 2>/dev/null || true
  if ! wait_for 5 process_ended "$pid"; then
    kill -KILL "$pid"; wait "$pid" 2>/dev/null || true
    echo "still running"
    return
  fi
  local status=0
  wait "$pid" || status=$?
  echo "$status"
}

echo "== root on a user's folder, then the user"
if [ "$(id -u)" -eq 0 ]; then
  folder=$(new_copy user-copy)
  chown -R "$user_id:$user_id" "$folder"
  status=$(run_and_terminate "$folder" "$work/root.err")
  [ "$status" = 0 ] || fail "root's run ended with $status"
  owners=$(stat -c '%u' "$folder/Config" "$folder/Config/Environment.ini" "$folder/Language/English.Ini" | sort -u)
  [ "$owners" = "$user_id" ] && pass "root's run left Config, Environment.ini and English.Ini to the user" \
    || fail "owners after root's run: $owners"
  status=$(run_and_terminate "$folder" "$work/user.err" setpriv --reuid="$user_id" --regid="$user_id" --clear-groups)
  [ "$status" = 0 ] && pass "the user's run afterwards closes" || fail "the user's run ended with $status: $(cat "$work/user.err")"
else
  echo "skipped: needs root"
fi

echo "== a settings file that cannot be written"
folder=$(new_copy unwritable)
mkdir -p "$folder/Config"; printf '[Main]\n' > "$folder/Config/Environment.ini"; chmod a-w "$folder/Config/Environment.ini"
status=$(run_and_terminate "$folder" "$work/unwritable.err")
{ [ "$status" != 0 ] && [ "$status" != "still running" ] && grep -q "Unable to write to $folder/Config/Environment.ini" "$work/unwritable.err"; } \
  && pass "ended with status $status, message on standard error" || fail "status $status, errors: $(cat "$work/unwritable.err")"

echo "== a copy without the install mark whose Config is read-only"
folder=$(new_copy read-only-config)
mkdir -p "$folder/Config"; chmod a-w "$folder/Config"
status=$(run_and_terminate "$folder" "$work/readonly.err")
{ [ "$status" != 0 ] && [ "$status" != "still running" ] && grep -q "Unable to write to" "$work/readonly.err" && [ ! -e "$work/home/.config/cnc-timer" ]; } \
  && pass "ended with status $status, nothing written per user" || fail "status $status, errors: $(cat "$work/readonly.err")"

echo "== named pipes in place of the settings file and a language file"
folder=$(new_copy pipes)
mkdir -p "$folder/Config"; mkfifo "$folder/Config/Environment.ini" "$folder/Language/English.Ini"
status=$(run_and_terminate "$folder" "$work/pipes.err")
{ [ "$status" != "still running" ] && [ -p "$folder/Config/Environment.ini" ]; } \
  && pass "started and ended (status $status), the pipe left alone" || fail "status $status"

echo "check-shop-pc: $failures failed"
[ "$failures" -eq 0 ]
