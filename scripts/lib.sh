# Shell helpers the scripts in scripts/ and bench/ share. Sourced, never run:
#   . "$here/scripts/lib.sh"

lib_checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# build_folder [FOLDER] [DEFAULT]: the build folder a script works on, as an absolute path. Every
# script takes it as its first argument; without one it is DEFAULT (build) in the checkout.
build_folder() {
  realpath -m "${1:-$lib_checkout/${2:-build}}"
}

# wait_for SECONDS COMMAND [ARGUMENT...]: runs COMMAND until it succeeds; fails when SECONDS
# have passed first.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# process_ended PID: true once the process is gone (the shell reaps its own background jobs).
process_ended() {
  ! kill -0 "$1" 2>/dev/null
}

# start_cnc_sim SIMULATOR PORT_FILE LOG [OPTION...]: starts the controller simulator on free
# loopback ports with the options given, its output into LOG, and waits for its port file.
# Its standard input is the call's: redirect the call (</dev/null when it takes no commands).
# Sets cnc_sim_pid; fails, showing the simulator's log, when the simulator ends first or the
# port file does not appear within 20 s.
start_cnc_sim() {
  local simulator=$1 port_file=$2 log=$3
  shift 3
  # <&0: a job started in the background would otherwise read an empty standard input.
  "$simulator" --listen 127.0.0.1:0 --port-file "$port_file" "$@" <&0 >"$log" 2>&1 &
  cnc_sim_pid=$!
  wait_for 20 test -s "$port_file" -o ! -e "/proc/$cnc_sim_pid"
  [ -s "$port_file" ] && return
  echo "cnc-sim did not start:" >&2
  cat "$log" >&2
  return 1
}

# scratch_with_cnc_sim BUILD [cnc-sim options...]: a scratch folder in $folder, removed at exit
# together with the simulator, which is started there with the options (its port file
# $folder/port, its log $folder/cnc-sim.log).
scratch_with_cnc_sim() {
  folder=$(mktemp -d)
  cnc_sim_pid=""
  trap remove_scratch EXIT
  start_cnc_sim "$1/bin/cnc-sim" "$folder/port" "$folder/cnc-sim.log" "${@:2}" </dev/null
}
remove_scratch() {
  [ -n "$cnc_sim_pid" ] && kill "$cnc_sim_pid" 2>/dev/null
  rm -rf "$folder"
}

# map_com1 PORT_FILE PORTS_INI: writes a port map that points COM1 at the simulator's first
# controller, whose port is the first line of its port file.
map_com1() {
  local port
  port=$(head -n1 "$1")
  printf '[Ports]\nCOM1=rfc2217://127.0.0.1:%s\n' "$port" >"$2"
}

# program_copy BUILD FOLDER: a program folder of its own for one run: the built program and its
# language files, an empty Config, and "user" to point XDG_CONFIG_HOME at.
program_copy() {
  mkdir -p "$2/Config" "$2/user"
  cp "$1/bin/Timer" "$2/"
  cp -r "$1/bin/Language" "$2/"
}

# thread_ns PID: one line per thread of the process, "tid name nanoseconds", where nanoseconds is
# the thread's time on a processor from the scheduler's statistics (/proc/PID/task/*/schedstat),
# not the 10 ms clock tick, which cannot see a thread that wakes for microseconds at a time.
# Spaces in a name become "_"; a thread that ends meanwhile is left out.
thread_ns() {
  local task name ns
  for task in /proc/"$1"/task/*; do
    { read -r name <"$task/comm" && read -r ns _ <"$task/schedstat"; } 2>/dev/null || continue
    echo "${task##*/} ${name// /_} $ns"
  done
}

# The fleet benchmarks' pieces (bench/link-service-fleet.sh, bench/plant-board.sh).
# raise_open_files N: the soft limit on open files to N where the hard limit (or, as root, the
# system) allows.
raise_open_files() {
  if (( $(ulimit -n) < $1 )); then
    ulimit -Hn "$1" 2>/dev/null || true
    ulimit -n "$(( $1 < $(ulimit -Hn) ? $1 : $(ulimit -Hn) ))" 2>/dev/null || true
  fi
}

# free_port: a loopback port free a moment ago.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# start_bench_broker FOLDER: a mosquitto of the run's own on a free loopback port, its files in
# FOLDER; sets broker_port and adds its PID to the array pids.
start_bench_broker() {
  broker_port=$(free_port)
  printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nmax_queued_messages 100000\n' "$broker_port" > "$1/mosquitto.conf"
  /usr/sbin/mosquitto -c "$1/mosquitto.conf" 2> "$1/mosquitto.log" & pids+=($!)
  wait_for 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$broker_port" 2>/dev/null || { echo "mosquitto did not start" >&2; return 1; }
}

# fleet_controllers PORT_FILE: the service's --controller mK=rfc2217://127.0.0.1:PORT arguments,
# one for each port of the simulator's port file, in the array fleet_arguments.
fleet_controllers() {
  local port k=0
  fleet_arguments=()
  while read -r port; do
    fleet_arguments+=(--controller "m$k=rfc2217://127.0.0.1:$port")
    k=$((k + 1))
  done < "$1"
}

# bench_work_folder: a scratch folder in $work and an array pids of processes, all killed (and
# the simulator of start_cnc_sim) and removed at exit.
bench_work_folder() {
  work=$(mktemp -d)
  pids=()
  trap bench_cleanup EXIT
}
bench_cleanup() {
  for pid in "${pids[@]}" ${cnc_sim_pid:-}; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
