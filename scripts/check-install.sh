#!/usr/bin/env bash
# Checks an installed copy the way an operator gets one: `cmake --install` into a prefix, and the
# Debian package unpacked into a temporary root (never installed into this machine). Each copy is
# made read-only, started under a virtual display with a fresh home folder, closed with SIGTERM,
# and must have shown the English title of its packaged language file, written its settings to
# the per-user folder and left its own tree untouched; without any display it must answer
# --version and refuse an unknown option with status 2; its cnc-sim must answer --help from the
# program folder and from bin/, and start with the sample day shipped beside the sample profile;
# cnc-timer-report must answer --help from bin/. The package's maintainer scripts must restart
# a running link service on an upgrade, stop it on a removal and start nothing on a first
# install; lintian must find no error.
# usage: check-install.sh [build folder]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"
build=$(build_folder "${1:-}")
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT

fail() { echo "check-install: $*" >&2; exit 1; }

tree_digest() { (cd "$1" && find . -printf '%p %s %m\n' | sort && find . -type f -exec md5sum {} + | sort) | md5sum; }

check_copy() {
  local root=$1 program=$1/$2 home
  home=$(mktemp -d "$work/home.XXXXXX")
  [ -x "$program" ] || fail "no program at $program"
  local title
  title=$(sed -n 's/^Form_Caption=//p' "$(dirname "$program")/Language/English.Ini" | head -n1 | tr -d '\r')
  [ -n "$title" ] || fail "no English title in the installed language file"
  chmod -R a-w "$root"
  local before; before=$(tree_digest "$root")

  HOME=$home XDG_CONFIG_HOME='' QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1024x768x24' bash -c '
    . "$3"
    window_shown() { xwininfo -root -tree 2>/dev/null | grep -qF "\"$1\""; }
    "$1" & pid=$!
    wait_for 20 window_shown "$2" || { echo "window titled \"$2\" never showed"; kill $pid; exit 1; }
    kill -TERM $pid
    wait $pid' _ "$program" "$title" "$here/scripts/lib.sh" || fail "$program did not start, show \"$title\" and close cleanly"

  # The command line is judged before any window system is needed.
  local version status=0
  version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version) || fail "$program --version failed"
  [[ $version == "Timer "* ]] || fail "$program --version printed '$version'"
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --bogus 2>/dev/null || status=$?
  [ "$status" = 2 ] || fail "$program --bogus ended with status $status, not 2"

  # The simulator ships beside the program and as a command of its own in bin/.
  local command help
  for command in "$(dirname "$program")/cnc-sim" "$root/${2%lib/cnc-timer/Timer}bin/cnc-sim"; do
    help=$("$command" --help) || fail "$command --help failed"
    grep -q '^usage: cnc-sim' <<<"$help" || fail "$command --help does not show its usage"
  done
  # The samples a newcomer starts from, and the simulator reads the day it ships.
  local examples=$root/${2%lib/cnc-timer/Timer}share/doc/cnc-timer/examples
  [ -f "$examples/Machine.ini" ] || fail "no sample profile in $examples"
  start_cnc_sim "$(dirname "$program")/cnc-sim" "$home/sim-port" "$home/sim.log" \
    --script "$examples/machine-day.script" </dev/null || fail "cnc-sim did not start with $examples/machine-day.script"
  kill -TERM "$cnc_sim_pid"
  wait "$cnc_sim_pid" || fail "cnc-sim with the sample script did not end cleanly"
  # The report is a command of its own in bin/.
  command="$root/${2%lib/cnc-timer/Timer}bin/cnc-timer-report"
  help=$("$command" --help) || fail "$command --help failed"
  grep -q '^usage: cnc-timer-report' <<<"$help" || fail "$command --help does not show its usage"
  [ -f "$home/.config/cnc-timer/Config/Environment.ini" ] || fail "settings not in the per-user folder"
  grep -q '^language_index=1' "$home/.config/cnc-timer/Config/Environment.ini" || fail "settings incomplete"
  [ "$(tree_digest "$root")" = "$before" ] || fail "the install tree changed"
  echo "check-install: $program: \"$title\", settings in $home/.config/cnc-timer/Config"
}

# check_service_steps CONTROL: runs the maintainer scripts of the package's control folder as
# dpkg calls them, with systemd running (its folder one of ours) and its helpers stubs that only
# log their calls, and compares the calls that start, stop, restart or forget the service.
check_service_steps() {
  local control=$1 stubs=$work/stubs systemd=$work/run-systemd calls=$work/calls tool script
  mkdir -p "$stubs" "$systemd"
  for tool in deb-systemd-invoke deb-systemd-helper systemctl; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$calls" >"$stubs/$tool"
    chmod +x "$stubs/$tool"
  done
  for script in postinst prerm postrm; do
    [ -x "$control/$script" ] || fail "the package has no executable $script"
    sed "s|/run/systemd/system|$systemd|g" "$control/$script" >"$work/$script"
  done
  local -A expected=(
    ["postinst configure"]="systemctl --system daemon-reload"
    ["postinst configure 1.0.0"]=$'systemctl --system daemon-reload\ndeb-systemd-invoke try-restart cnc-timer-link.service'
    ["prerm upgrade 1.0.1"]=""
    ["prerm remove"]="deb-systemd-invoke stop cnc-timer-link.service"
    ["postrm remove"]="systemctl --system daemon-reload"
    ["postrm purge"]="deb-systemd-helper purge cnc-timer-link.service"
  )
  local step made
  for step in "${!expected[@]}"; do
    : >"$calls"
    # shellcheck disable=SC2086 # the step is the script and its arguments
    set -- $step
    env -u DPKG_ROOT PATH="$stubs:$PATH" sh "$work/$1" "${@:2}" || fail "$step failed"
    made=$(grep -E '^(deb-systemd-invoke|deb-systemd-helper purge|systemctl)' "$calls" || true)
    [ "$made" = "${expected[$step]}" ] || fail "$step made '$made', not '${expected[$step]}'"
  done
  echo "check-install: the maintainer scripts restart, stop and forget cnc-timer-link as they should"
}

echo "== cmake --install into a prefix"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_copy "$work/prefix" lib/cnc-timer/Timer

echo "== Debian package, unpacked"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/cnc-timer_*.deb | head -n1)
dpkg-deb -c "$deb" | grep -q "$build" && fail "the package holds files from the build folder"
dpkg-deb -x "$deb" "$work/root"
if readelf -d "$work/root/usr/lib/cnc-timer/"* 2>/dev/null | grep -q -E 'RPATH|RUNPATH'; then
  fail "installed binaries carry a run path"
fi
check_copy "$work/root" usr/lib/cnc-timer/Timer
desktop-file-validate "$work/root/usr/share/applications/cnc-timer.desktop"
echo "== maintainer scripts"
dpkg-deb -e "$deb" "$work/control"
check_service_steps "$work/control"
dpkg-deb -f "$deb" Description | grep -q 'cnc-timer-link' || fail "the package's description does not name cnc-timer-link"
echo "== lintian"
lintian --tag-display-limit 0 "$deb" || fail "lintian reports errors"
