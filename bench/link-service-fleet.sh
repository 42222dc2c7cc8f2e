#!/usr/bin/env bash
# A fleet of simulated controllers on loopback, one cnc-timer-link, one broker of its own, one
# subscriber: what the service costs while polling (processor time as a percentage of one core,
# resident memory, threads, messages a second to the broker) and how long a change of state
# (and, unless --changing, of the status word) takes from the simulator to the subscriber
# (median and 99th percentile), and how many changes never arrived.
#
#   link-service-fleet.sh [N] [--changing] [build folder]
#     N controllers, default 100; --changing: every reply carries a new word (cnc-sim --flip
#     80000000, a bit blinking at every reply), which the service publishes at most once a
#     publish interval; build folder default build, cnc-sim and cnc-timer-link built there.
# Environment: REPLY_EVERY ms between a simulator's replies (165), MEASURE_SECONDS of polling
# measured (20), CHANGES state changes timed (300), PUBLISH_INTERVAL the service's
# --publish-interval in ms (its default, 1000). The limit on open files is raised for the run
# where the hard limit (or, as root, the system) allows.
# Goals for 1,000 controllers: within 5 % of one core (6 % --changing, and at most 1,100
# messages a second), 64 MB, 8 threads, 99th-percentile delay within 330 ms, no change missed;
# for 3,000 --changing: 18 %.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"

changing=false
positional=()
for argument in "$@"; do
  if [[ $argument == --changing ]]; then changing=true; else positional+=("$argument"); fi
done
controllers=${positional[0]:-100}
build=$(build_folder "${positional[1]:-}")
reply_every=${REPLY_EVERY:-165}
measure=${MEASURE_SECONDS:-20}
changes=${CHANGES:-300}
sim=$build/bin/cnc-sim
service=$build/bin/cnc-timer-link
for program in "$sim" "$service" /usr/sbin/mosquitto /usr/bin/mosquitto_sub; do
  [[ -x $program ]] || { echo "missing $program (build cnc-sim and cnc-timer-link; install mosquitto, mosquitto-clients)" >&2; exit 1; }
done

# Each controller costs the simulator two descriptors (its listener, its client) and the
# service about two; room for both, and for the broker and the subscriber.
raise_open_files $((controllers * 3 + 1024))
echo "open files limit       $(ulimit -n)" >&2

bench_work_folder

start_bench_broker "$work"

# One cnc-sim simulates the fleet, steered through a FIFO on its standard input ("k status HEX"),
# opened for reading and writing here so that neither end waits for the other.
mkfifo "$work/sim.in"
exec {sim_input}<> "$work/sim.in"
# The port file appears whole, once every controller listens.
sim_options=(--controllers "$controllers" --status 00000000 --every "$reply_every")
$changing && sim_options+=(--flip 80000000)
start_cnc_sim "$sim" "$work/sim.ports" "$work/cnc-sim.log" "${sim_options[@]}" <&"$sim_input"
# Bit 0 holds the feed; every other word runs.
printf '[Bits]\n0=Feed hold\n[States]\n1=Feed hold|0|hold|#FBC02D\n2=Running||running|#388E3C\n' > "$work/bench.ini"
service_options=(--profile "$work/bench.ini")
[[ -n ${PUBLISH_INTERVAL:-} ]] && service_options+=(--publish-interval "$PUBLISH_INTERVAL")
fleet_controllers "$work/sim.ports"

/usr/bin/mosquitto_sub -h 127.0.0.1 -p "$broker_port" -v -F '%U %t %p' -t 'bench/#' > "$work/received" & pids+=($!)
"$service" --broker "127.0.0.1:$broker_port" --topic-prefix bench --history "$work/history.db" "${service_options[@]}" \
  "${fleet_arguments[@]}" 2> "$work/service.log" &
service_pid=$!; pids+=($service_pid)

polling() { [[ $(grep -c ' bench/m[0-9]*/link polling$' "$work/received") -ge $controllers ]]; }
wait_for 180 polling || { echo "not every link reached polling" >&2; tail "$work/service.log" >&2; exit 1; }
# Measured once the start-up's messages (every link's state, a few each) have reached the
# subscriber: no message for 2 s.
# With --changing messages never stop: once two such spans bring about as many (within 10 %).
settled_at=$(date +%s)
last_span=-1
while (( $(date +%s) - settled_at < 180 )); do
  before=$(wc -l < "$work/received"); sleep 2
  span=$(( $(wc -l < "$work/received") - before ))
  (( span == 0 )) && break
  $changing && (( last_span >= 0 && 10 * (span > last_span ? span - last_span : last_span - span) <= span )) && break
  last_span=$span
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

# State changes spread over the simulators: each controller's feed held, then running again,
# each word never used before (so that, without --changing, its status is timed too).
: > "$work/sent"
declare -A held=()
for ((n = 1; n <= changes; ++n)); do
  i=$((n % controllers))
  bit=$(( ${held[$i]:-0} ^ 1 )); held[$i]=$bit
  word=$(printf '%07X%X' "$n" "$bit")
  now=$(date +%s.%N)
  $changing || echo "$now status bench/m$i/status $word" >> "$work/sent"
  echo "$now state bench/m$i/state $( ((bit)) && echo Feed_hold || echo Running)" >> "$work/sent"
  echo "$((i + 1)) status $word" >&"$sim_input"
  sleep 0.02
done
sleep 2

python3 - "$work/sent" "$work/received" "$start_ns" "$end_ns" "$start_time" "$end_time" "$threads" \
  "$rss_kb" "$hwm_kb" "$controllers" "$reply_every" "$((end_main - start_main))" "$changing" <<'PY'
import bisect, sys
sent_file, received_file = sys.argv[1], sys.argv[2]
t0, t1, w0, w1, threads = float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6]), sys.argv[7]
rss, hwm, controllers, every = int(sys.argv[8]), int(sys.argv[9]), sys.argv[10], sys.argv[11]
main_cpu = float(sys.argv[12]) / 1e9 / (w1 - w0) * 100
changing = sys.argv[13] == "true"
arrivals = {}  # (topic, payload): every time it arrived, in order
in_window = 0
for line in open(received_file):
    parts = line.split(" ", 2)
    if len(parts) == 3:
        when = float(parts[0])
        arrivals.setdefault((parts[1], parts[2].rstrip("\n").replace(" ", "_")), []).append(when)
        in_window += w0 <= when < w1
delays = {"status": [], "state": []}
missing = {"status": 0, "state": 0}
for line in open(sent_file):
    when, kind, topic, payload = line.split()
    times = arrivals.get((topic, payload), [])
    first = bisect.bisect_left(times, float(when))
    if first < len(times):
        delays[kind].append((times[first] - float(when)) * 1000)
    else:
        missing[kind] += 1
def percentile(values, p):
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]
cpu = (t1 - t0) / 1e9 / (w1 - w0) * 100
mode = "a new word at every reply (--changing)" if changing else "a steady word"
print(f"controllers            {controllers} (one cnc-sim, each controller replying every {every} ms with {mode}; poll 165 ms)")
print(f"processor time         {cpu:.2f} % of one core over {w1 - w0:.1f} s   "
      f"(goal for 1,000: {'6' if changing else '5'} %{', for 3,000: 18 %' if changing else ''})")
print(f"  of which link thread   {main_cpu:.2f} % (the main thread, with the broker client; the rest: history writer, name look-ups)")
print(f"threads                {threads}   (goal for 1,000: 8)")
print(f"memory (VmRSS)         {rss / 1024:.1f} MB, peak {hwm / 1024:.1f} MB   (goal for 1,000: 64 MB)")
print(f"messages to the broker {in_window / (w1 - w0):.0f} a second   (goal for 1,000 --changing: 1,100)")
for kind, timed in delays.items():
    if not timed:
        continue
    timed.sort()
    print(f"{kind + ' change delay':<22} median {percentile(timed, 50):.0f} ms, 99th percentile {percentile(timed, 99):.0f} ms, "
          f"max {timed[-1]:.0f} ms over {len(timed)} changes   (goal 99th 330 ms)")
print(f"changes not seen       {missing['state']} of state" + ("" if changing else f", {missing['status']} of status"))
sys.exit(1 if any(missing.values()) or not delays["state"] else 0)
PY
