"""A plant on loopback for the board's browser test and screenshots: a broker (mosquitto), one
cnc-sim playing a few controllers, and a real cnc-timer-link serving the board from the source
tree on a free port; headless chromium driven by chromedriver to look at it.

    with BoardFleet(build, source, names=["m1", "m2"]) as fleet:
        fleet.sim("2 status 00000002")       # a line to cnc-sim's control input
        browser = Browser(1920, 1080)
        browser.open(fleet.url("/"))
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
import zoneinfo

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
MOSQUITTO = "/usr/sbin/mosquitto"

# Bits 0 (cycle), 1 (feed hold), 3 (setup), 5 (alarm) and 7 (emergency stop); three shifts.
PROFILE = """[Machine]
StaleAfter=5000
[Bits]
0=Cycle running
1=Feed hold
3=Setup
5=Alarm
7=Emergency stop
[States]
1=Emergency stop|7|emergency|#D32F2F
2=Alarm|5|alarm|#F57C00
3=Feed hold|1|hold|#FBC02D
4=Running|0|running|#388E3C
5=Setup|3|setup|#1976D2
6=Idle||idle|#9E9E9E
[Reasons]
1=Waiting for material|unplanned
2=Tool change|unplanned
[Shifts]
1=06:00-14:00
2=14:00-22:00
3=22:00-06:00
"""

USER, PASSWORD = "anna", "lathe-3-shift"


def wait_until(condition, seconds=15, what="the condition"):
    """condition()'s first true value, polled every 50 ms; TimeoutError naming what after seconds."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("waited %s s for %s" % (seconds, what))
        time.sleep(0.05)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def chromium_missing():
    """Why the browser cannot run here, or None."""
    for program in (CHROMIUM, CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            return program + " is not installed (Debian's chromium and chromium-driver)"
    return None


class BoardFleet:
    def __init__(self, build, source, names=("m1", "m2", "m3"), statuses=(), timezone="Asia/Shanghai",
                 service_name="hall-a", broker_port=None):
        """names: the controllers'; statuses: the words controllers 1, 2, ... start with;
        service_name: the service's client id, which the board names it by; broker_port: the
        broker of another fleet, for a plant of several services (the board then shows them all)."""
        self.service_name = service_name
        self.build, self.source = build, source
        self.folder = tempfile.mkdtemp(prefix="board-test-")
        self.timezone, self.zone = timezone, zoneinfo.ZoneInfo(timezone)
        self.environment = dict(os.environ, TZ=timezone)
        self.processes = []
        self.history = os.path.join(self.folder, "history.db")
        self.profile = self.file("machine.ini", PROFILE)
        self.names = list(names)
        try:
            if broker_port:
                self.broker_port = broker_port
            else:
                self._start_broker()
            self._start_simulator(len(self.names), statuses)
            self.users = os.path.join(self.folder, "users")
            self.add_user(USER, "operator", PASSWORD)
            self.add_user("victor", "viewer", PASSWORD)
            self.board_port = free_port()
            self.start_service()
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *failure):
        self.close()

    def file(self, name, text):
        path = os.path.join(self.folder, name)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        return path

    def _spawn(self, arguments, log, **options):
        with open(os.path.join(self.folder, log), "wb") as out:
            process = subprocess.Popen(arguments, stdout=out, stderr=subprocess.STDOUT, env=self.environment, **options)
        self.processes.append(process)
        return process

    def log(self, name):
        with open(os.path.join(self.folder, name), encoding="utf-8", errors="replace") as text:
            return text.read()

    def _start_broker(self):
        self.broker_port = free_port()
        config = self.file("mosquitto.conf", "listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n" % self.broker_port)
        self._spawn([MOSQUITTO, "-c", config], "mosquitto.log")

        def listening():
            try:
                socket.create_connection(("127.0.0.1", self.broker_port), 0.2).close()
                return True
            except OSError:
                return False
        wait_until(listening, 10, "mosquitto to listen")

    def _start_simulator(self, controllers, statuses):
        ports = os.path.join(self.folder, "sim.ports")
        self.simulator = self._spawn([os.path.join(self.build, "bin", "cnc-sim"), "--listen", "127.0.0.1:0", "--port-file", ports,
                                      "--controllers", str(controllers), "--status", "00000000", "--every", "50"],
                                     "cnc-sim.log", stdin=subprocess.PIPE)
        wait_until(lambda: os.path.exists(ports) and os.path.getsize(ports) > 0, 20, "cnc-sim's ports")
        with open(ports) as lines:
            self.sim_ports = [line.strip() for line in lines if line.strip()]
        for k, word in enumerate(statuses, start=1):
            self.sim("%d status %s" % (k, word))

    def sim(self, line):
        self.simulator.stdin.write((line + "\n").encode())
        self.simulator.stdin.flush()

    def service_program(self):
        return os.path.join(self.build, "bin", "cnc-timer-link")

    def add_user(self, name, role, password):
        subprocess.run([self.service_program(), "--board-users", self.users, "--add-board-user", name, role],
                       input=(password + "\n").encode(), check=True, capture_output=True, env=self.environment)

    def start_service(self):
        arguments = [self.service_program(), "--broker", "127.0.0.1:%d" % self.broker_port, "--topic-prefix", "plant",
                     "--client-id", self.service_name, "--board-plant", "true",
                     "--history", self.history, "--profile", self.profile,
                     "--board", "127.0.0.1:%d" % self.board_port, "--board-files", os.path.join(self.source, "board"),
                     "--board-languages", os.path.join(self.source, "data", "Language"), "--board-users", self.users]
        for name, port in zip(self.names, self.sim_ports):
            arguments += ["--controller", "%s=rfc2217://127.0.0.1:%s" % (name, port)]
        self.service = self._spawn(arguments, "service.log")
        wait_until(lambda: self._all_polling() or self.service.poll() is not None, 20, "every link to poll")
        if self.service.poll() is not None:
            raise RuntimeError("cnc-timer-link ended:\n" + self.log("service.log"))

    def record(self, from_ms, to_ms, seed=7):
        """A made-up past in the history from from_ms to to_ms: runs of 5 to 60 minutes in the
        profile's states, mostly running, the same for the same seed. Written while the service
        is stopped (it keeps the ids of the history's names), which is started again after."""
        import random
        import sqlite3
        states = [("Running", "running", 0x388E3C, 1)] * 5 + [("Idle", "idle", 0x9E9E9E, 0), ("Setup", "setup", 0x1976D2, 8),
                  ("Feed hold", "hold", 0xFBC02D, 3), ("Alarm", "alarm", 0xF57C00, 0x21)]
        pick = random.Random(seed)
        rows = []
        for name in self.names:
            at = from_ms
            while at < to_ms:
                state, category, colour, word = pick.choice(states)
                rows.append((name, at, state, category, colour, word))
                at += pick.randint(5, 60) * 60000
            rows.append((name, to_ms, "No link", "off", 0x616161, 0))
        self.stop_service()
        with sqlite3.connect(self.history) as database:
            database.executemany("INSERT OR IGNORE INTO machines (name) VALUES (?)", [(name,) for name in self.names])
            database.executemany("INSERT OR IGNORE INTO states (name, category, colour) VALUES (?, ?, ?)",
                                 {row[2:5] for row in rows})
            database.executemany("INSERT INTO state_changes (machine, time_ms, sequence, state, status_word)"
                                 " SELECT m.id, ?, 0, s.id, ? FROM machines m, states s"
                                 " WHERE m.name = ? AND s.name = ? AND s.category = ? AND s.colour IS ?",
                                 [(at, word, name, state, category, colour) for name, at, state, category, colour, word in rows])
        self.start_service()

    def stop_service(self):
        self.service.send_signal(signal.SIGTERM)
        self.service.wait(10)

    def _all_polling(self):
        try:
            machines = self.get_json("/api/machines")["machines"]
        except (OSError, ValueError):
            return False
        own = [m for m in machines if m.get("served_by") == self.service_name]
        return len(own) == len(self.names) and all(m.get("link") == "polling" for m in own)

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.board_port, path)

    def get(self, path):
        """(status, body bytes) of a GET."""
        try:
            with urllib.request.urlopen(self.url(path), timeout=5) as answer:
                return answer.status, answer.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()

    def post(self, path, body):
        """The status of a POST of body (bytes) without a session."""
        try:
            with urllib.request.urlopen(urllib.request.Request(self.url(path), data=body, method="POST"), timeout=5) as answer:
                return answer.status
        except urllib.error.HTTPError as error:
            return error.code

    def get_json(self, path):
        return json.loads(self.get(path)[1])

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            if process.stdin:
                process.stdin.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class Browser:
    """Headless chromium at a viewport of exactly width x height, in the fleet's time zone, asking
    for pages in language."""

    def __init__(self, width, height, timezone="Asia/Shanghai", language="en-US"):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--hide-scrollbars",
                         "--lang=" + language, "--no-first-run", "--disable-extensions"):
            options.add_argument(argument)
        options.add_experimental_option("prefs", {"intl.accept_languages": language})
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        self.driver.set_script_timeout(20)
        self.driver.execute_cdp_cmd("Emulation.setTimezoneOverride", {"timezoneId": timezone})
        self.size(width, height)

    def size(self, width, height):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def open(self, url):
        self.driver.get(url)

    def script(self, code, *arguments):
        return self.driver.execute_script(code, *arguments)

    def wait(self, code, seconds=15, what=None):
        """The first true value of the JavaScript expression code."""
        return wait_until(lambda: self.script("return " + code), seconds, what or code)

    def fetch(self, path, options=None):
        """{status, text} of a fetch from the page, with its cookies."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(arguments[0], arguments[1] || {}).then(async (r) => done({status: r.status, text: await r.text()}))"
            ".catch((e) => done({status: 0, text: String(e)}));", path, options)

    def script_errors(self):
        """The pages' JavaScript errors since the last call (not the network's refusals)."""
        return [entry["message"] for entry in self.driver.get_log("browser") if entry.get("source") == "javascript"]

    def close(self):
        self.driver.quit()
