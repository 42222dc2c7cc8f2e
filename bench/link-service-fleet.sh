#!/usr/bin/env bash
# A fleet of simulated controllers on loopback, one cnc-timer-link, one broker of its own, one
# subscriber: what the service costs while polling (processor time as a percentage of one core,
# resident memory, threads) and how long a status change takes from the simulator to the
# subscriber (median and 99th percentile), and how many changes never arrived.
#
#   link-service-fleet.sh [N] [build folder]   (N controllers, default 100; build folder default
#                                               build, cnc-sim and cnc-timer-link built there)
# Environment: REPLY_EVERY ms between a simulator's replies (165), MEASURE_SECONDS of polling
# measured (20), CHANGES status changes timed (300).
# Goals for 1,000 controllers: within 5 % of one core, 64 MB, 8 threads, 99th-percentile delay
# within 330 ms, no change missed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"

controllers=${1:-100}
build=$(build_folder "${2:-}")
reply_every=${REPLY_EVERY:-165}
measure=${MEASURE_SECONDS:-20}
changes=${CHANGES:-300}
sim=$build/bin/cnc-sim
service=$build/bin/cnc-timer-link
for program in "$sim" "$service" /usr/sbin/mosquitto /usr/bin/mosquitto_sub; do
  [[ -x $program ]] || { echo "missing $program (build cnc-sim and cnc-timer-link; install mosquitto, mosquitto-clients)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}" ${cnc_sim_pid:-}; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

broker_port=$(free_port)
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nmax_queued_messages 100000\n' "$broker_port" > "$work/mosquitto.conf"
/usr/sbin/mosquitto -c "$work/mosquitto.conf" 2> "$work/mosquitto.log" & pids+=($!)
wait_for 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$broker_port" 2>/dev/null || { echo "mosquitto did not start" >&2; exit 1; }

# One cnc-sim simulates the fleet, steered through a FIFO on its standard input ("k status HEX"),
# opened for reading and writing here so that neither end waits for the other.
mkfifo "$work/sim.in"
exec {sim_input}<> "$work/sim.in"
# The port file appears whole, once every controller listens.
start_cnc_sim "$sim" "$work/sim.ports" "$work/cnc-sim.log" --controllers "$controllers" --status 00000000 \
  --every "$reply_every" <&"$sim_input"
arguments=()
k=0
while read -r port; do
  arguments+=(--controller "m$k=rfc2217://127.0.0.1:$port")
  k=$((k + 1))
done < "$work/sim.ports"

/usr/bin/mosquitto_sub -h 127.0.0.1 -p "$broker_port" -v -F '%U %t %p' -t 'bench/#' > "$work/received" & pids+=($!)
"$service" --broker "127.0.0.1:$broker_port" --topic-prefix bench --history "$work/history.db" "${arguments[@]}" 2> "$work/service.log" &
service_pid=$!; pids+=($service_pid)

polling() { [[ $(grep -c ' bench/m[0-9]*/link polling$' "$work/received") -ge $controllers ]]; }
wait_for 180 polling || { echo "not every link reached polling" >&2; tail "$work/service.log" >&2; exit 1; }
# Measured once the start-up's messages (every link's state, a few each) have reached the
# subscriber: no message for 2 s.
settled_at=$(date +%s)
while (( $(date +%s) - settled_at < 180 )); do
  before=$(wc -l < "$work/received"); sleep 2
  (( $(wc -l < "$work/received") == before )) && break
done

# Processor time over the window: every thread's time on a processor in nanoseconds, from the
# scheduler's statistics (/proc/<pid>/task/*/schedstat), not the 10 ms clock tick.
# The loop's thread (the main one: the links and the broker client) is reported apart from the
# others (the history's writer, the name look-ups).
run_ns() { thread_ns "$service_pid" | awk '{ sum += $3 } END { printf "%.0f", sum }'; }
main_ns() { thread_ns "$service_pid" | awk -v main="$service_pid" '$1 == main { print $3 }'; }
start_ns=$(run_ns); start_main=$(main_ns); start_time=$(date +%s.%N)
sleep "$measure"
end_ns=$(run_ns); end_main=$(main_ns); end_time=$(date +%s.%N)
threads=$(ls /proc/"$service_pid"/task | wc -l)
rss_kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$service_pid/status")
hwm_kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$service_pid/status")

# Status changes spread over the simulators, each with a word never used before.
: > "$work/sent"
for ((n = 1; n <= changes; ++n)); do
  i=$((n % controllers))
  word=$(printf 'B%07X' "$n")
  echo "$(date +%s.%N) bench/m$i/status $word" >> "$work/sent"
  echo "$((i + 1)) status $word" >&"$sim_input"
  sleep 0.02
done
sleep 2

python3 - "$work/sent" "$work/received" "$start_ns" "$end_ns" "$start_time" "$end_time" "$threads" \
  "$rss_kb" "$hwm_kb" "$controllers" "$reply_every" "$((end_main - start_main))" <<'PY'
import sys
sent_file, received_file = sys.argv[1], sys.argv[2]
t0, t1, w0, w1, threads = float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6]), sys.argv[7]
rss, hwm, controllers, every = int(sys.argv[8]), int(sys.argv[9]), sys.argv[10], sys.argv[11]
main_cpu = float(sys.argv[12]) / 1e9 / (w1 - w0) * 100
arrived = {}
for line in open(received_file):
    parts = line.split()
    if len(parts) == 3:
        arrived.setdefault((parts[1], parts[2]), float(parts[0]))
delays, missing = [], 0
for line in open(sent_file):
    when, topic, word = line.split()
    if (topic, word) in arrived:
        delays.append((arrived[(topic, word)] - float(when)) * 1000)
    else:
        missing += 1
delays.sort()
def percentile(p):
    return delays[min(len(delays) - 1, int(round(p / 100 * (len(delays) - 1))))]
cpu = (t1 - t0) / 1e9 / (w1 - w0) * 100
print(f"controllers            {controllers} (one cnc-sim, each controller replying every {every} ms; poll 165 ms)")
print(f"processor time         {cpu:.2f} % of one core over {w1 - w0:.1f} s   (goal for 1,000: 5 %)")
print(f"  of which link thread   {main_cpu:.2f} % (the main thread, with the broker client; the rest: history writer, name look-ups)")
print(f"threads                {threads}   (goal for 1,000: 8)")
print(f"memory (VmRSS)         {rss / 1024:.1f} MB, peak {hwm / 1024:.1f} MB   (goal for 1,000: 64 MB)")
if delays:
    print(f"status change delay    median {percentile(50):.0f} ms, 99th percentile {percentile(99):.0f} ms, "
          f"max {delays[-1]:.0f} ms over {len(delays)} changes   (goal 99th 330 ms)")
print(f"changes not seen       {missing}")
sys.exit(1 if missing or not delays else 0)
PY
