#!/usr/bin/env bash
# The plant board under a fleet: N simulated controllers on loopback (one cnc-sim, as
# link-service-fleet.sh starts them), one cnc-timer-link with its board on, one broker of its own,
# and P pages, each an open event stream. Reports the board's first load (the page, its files,
# its texts and /api/machines, as a browser fetches them, one after the other), the time a change
# of state takes from the simulator to every open page (median, 99th percentile, slowest; a
# change counts when the last page has it), and the processor time and memory the pages add to
# the service: the same changes (CHANGE_RATE a second) are made for MEASURE_SECONDS without pages,
# with them, and without them again (the service's own cost drifts as it runs: the baseline is the
# mean of the two windows around the pages').
#
#   plant-board.sh [N] [P] [build folder]
#     N controllers (default 1000), P pages (default 20); build folder default build, cnc-sim
#     and cnc-timer-link built there.
# Environment: MEASURE_SECONDS (20), CHANGE_RATE changes a second (10), REPLY_EVERY ms (165),
# BOARD_FILES the pages' folder (the repository's board/; a bare page where there is none).
# Goals for 1,000 controllers and 20 pages: first load under 1 s, every change on every page
# within 1 s, the pages adding at most 1 % of one core and 16 MB.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"

controllers=${1:-1000}
pages=${2:-20}
build=$(build_folder "${3:-}")
measure=${MEASURE_SECONDS:-20}
rate=${CHANGE_RATE:-10}
reply_every=${REPLY_EVERY:-165}
sim=$build/bin/cnc-sim
service=$build/bin/cnc-timer-link
for program in "$sim" "$service" /usr/sbin/mosquitto; do
  [[ -x $program ]] || { echo "missing $program (build cnc-sim and cnc-timer-link; install mosquitto)" >&2; exit 1; }
done

raise_open_files $((controllers * 3 + pages * 2 + 1024))

bench_work_folder

board_port=$(free_port)
start_bench_broker "$work"

mkfifo "$work/sim.in"
exec {sim_input}<> "$work/sim.in"
start_cnc_sim "$sim" "$work/sim.ports" "$work/cnc-sim.log" --controllers "$controllers" --status 00000000 \
  --every "$reply_every" <&"$sim_input"
printf '[Bits]\n0=Feed hold\n[States]\n1=Feed hold|0|hold|#FBC02D\n2=Running||running|#388E3C\n' > "$work/bench.ini"
fleet_controllers "$work/sim.ports"

files=${BOARD_FILES:-$here/board}
if [[ ! -f $files/board.html ]]; then
  files=$work/board
  mkdir -p "$files"
  echo '<!doctype html><title>board</title>' > "$files/board.html"
fi
"$service" --broker "127.0.0.1:$broker_port" --topic-prefix bench --history "$work/history.db" --profile "$work/bench.ini" \
  --board "127.0.0.1:$board_port" --board-files "$files" --board-languages "$here/data/Language" \
  "${fleet_arguments[@]}" 2> "$work/service.log" &
service_pid=$!; pids+=($service_pid)

python3 - "$board_port" "$service_pid" "$controllers" "$pages" "$measure" "$rate" "$work/sim.in" <<'PY'
import json, re, selectors, socket, statistics, sys, time, urllib.request

port, pid, controllers, pages, measure, rate, fifo = sys.argv[1:8]
controllers, pages, measure, rate, pid = int(controllers), int(pages), float(measure), float(rate), int(pid)
base = f"http://127.0.0.1:{port}"

def get(path):
    with urllib.request.urlopen(base + path, timeout=30) as answer:
        return answer.read()

def cpu_ns():
    total = 0
    import os
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            total += int(open(f"/proc/{pid}/task/{task}/schedstat").read().split()[0])
        except OSError:
            pass
    return total

def rss_kb():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])

deadline = time.time() + 240
while True:
    try:
        machines = json.loads(get("/api/machines"))["machines"]
        if sum(m.get("link") == "polling" for m in machines) >= controllers:
            break
    except OSError:
        pass
    if time.time() > deadline:
        sys.exit("not every link reached polling")
    time.sleep(0.5)
time.sleep(2)

# The first load, as a browser makes it: the page, then what it names, the texts and the machines.
start = time.perf_counter()
page = get("/").decode("utf-8", "replace")
loaded = len(page)
for path in re.findall(r'(?:src|href)="(/static/[^"]+)"', page):
    loaded += len(get(path))
loaded += len(get("/api/texts?lang=en"))
machines_bytes = len(get("/api/machines"))
loaded += machines_bytes
first_load = time.perf_counter() - start

sim = open(fifo, "w", buffering=1)
held = {}
counter = [0]
def change():
    counter[0] += 1
    i = counter[0] % controllers
    bit = held.get(i, 0) ^ 1
    held[i] = bit
    sim.write(f"{i + 1} status {counter[0]:07X}{bit:X}\n")
    return f"m{i}", "Feed hold" if bit else "Running"

# Streams: each reads its events; a change is seen on a page when its machine's event with its state comes.
selector = selectors.DefaultSelector()
streams = []
def open_stream():
    s = socket.create_connection(("127.0.0.1", int(port)))
    s.sendall(f"GET /api/events HTTP/1.1\r\nHost: bench\r\nAccept: text/event-stream\r\n\r\n".encode())
    s.setblocking(False)
    stream = {"socket": s, "buffer": b"", "seen": []}
    selector.register(s, selectors.EVENT_READ, stream)
    streams.append(stream)

machine_event = re.compile(rb'event: machine\ndata: \{[^\n]*?"state":"([^"]*)"[^\n]*?"name":"(m\d+)"')
def pump(until):
    while True:
        left = until - time.time()
        if left <= 0:
            return
        for key, _ in selector.select(min(left, 0.05)):
            stream = key.data
            data = stream["socket"].recv(1 << 20)
            now = time.time()
            stream["buffer"] += data
            *events, stream["buffer"] = stream["buffer"].split(b"\n\n")
            for event in events:
                found = machine_event.search(event + b"\n")
                if found:
                    stream["seen"].append((found.group(2).decode(), found.group(1).decode(), now))

def changes_for(seconds):
    made = []
    end = time.time() + seconds
    while time.time() < end:
        name, state = change()
        made.append((name, state, time.time()))
        pump(time.time() + 1 / rate)
    return made

# Without pages: the same changes, the service's own cost.
c0, w0, r0 = cpu_ns(), time.time(), rss_kb()
changes_for(measure)
c1, w1, r1 = cpu_ns(), time.time(), rss_kb()
without = (c1 - c0) / 1e9 / (w1 - w0) * 100

for _ in range(pages):
    open_stream()
pump(time.time() + 3)  # each page's first event: every machine
c2, w2 = cpu_ns(), time.time()
made = changes_for(measure)
pump(time.time() + 3)
c3, w3, r3 = cpu_ns(), time.time(), rss_kb()
with_pages = (c3 - c2) / 1e9 / (w3 - w2 - 3) * 100
for stream in streams:
    selector.unregister(stream["socket"])
    stream["socket"].close()
pump(time.time() + 2)
c4, w4 = cpu_ns(), time.time()
changes_for(measure)
c5, w5 = cpu_ns(), time.time()
without = (without + (c5 - c4) / 1e9 / (w5 - w4) * 100) / 2

delays, missed = [], 0
for name, state, sent in made:
    last = 0
    for stream in streams:
        arrival = next((t for n, s, t in stream["seen"] if n == name and s == state and t >= sent), None)
        if arrival is None:
            last = None
            break
        last = max(last, arrival - sent)
    if last is None:
        missed += 1
    else:
        delays.append(last * 1000)
delays.sort()
def percentile(p):
    return delays[min(len(delays) - 1, int(round(p / 100 * (len(delays) - 1))))] if delays else float("nan")
print(f"controllers, pages     {controllers}, {pages} (one cnc-sim, replies every 165 ms; {rate:g} changes a second)")
print(f"first load             {first_load * 1000:.0f} ms for {loaded / 1024:.0f} KiB, /api/machines {machines_bytes / 1024:.0f} KiB   (goal: 1 s)")
print(f"change on every page   median {percentile(50):.0f} ms, 99th percentile {percentile(99):.0f} ms, slowest {percentile(100):.0f} ms, "
      f"{missed} of {len(made)} not on every page   (goal: 1 s)")
print(f"processor time         {without:.2f} % of one core without pages (before and after), {with_pages:.2f} % with them: "
      f"{with_pages - without:+.2f} %   (goal: +1 %)")
print(f"memory (VmRSS)         {r1 / 1024:.1f} MB without pages, {r3 / 1024:.1f} MB with them: {(r3 - r1) / 1024:+.1f} MB   (goal: +16 MB)")
PY
