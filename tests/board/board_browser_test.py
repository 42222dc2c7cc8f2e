#!/usr/bin/python3
"""The plant board in a real browser: headless chromium against a real cnc-timer-link linked to
cnc-sim. The board shows the simulated machines in their states and follows a change without a
reload and says when its connection is cut; the TV mode turns its pages; the logins (a wrong password, a write without the
session's token); a machine's timeline; the report's CSV against cnc-timer-report's.

    board_browser_test.py BUILD_FOLDER SOURCE_FOLDER
Exit status 77 (skipped) when chromium or chromedriver is not installed.
"""

import datetime
import json
import subprocess
import sys
import os

sys.dont_write_bytecode = True  # the source tree stays as checked out
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_fleet import PASSWORD, USER, BoardFleet, Browser, chromium_missing, wait_until  # noqa: E402

SKIPPED = 77
failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


def tile_states(browser):
    return browser.script("return Object.fromEntries([...document.querySelectorAll('.tile')]"
                          ".map((t) => [t.dataset.machine, t.dataset.state + '/' + t.dataset.category]))")


def test_board(fleet, browser):
    browser.open(fleet.url("/?lang=en"))
    expected = {"m1": "Running/running", "m2": "Feed hold/hold", "m3": "Alarm/alarm"}
    browser.wait("document.body.dataset.live === 'open' && document.querySelectorAll('.tile').length === 3")
    check(tile_states(browser) == expected, "the board shows every machine in its state: %s" % tile_states(browser))
    check(browser.script("return document.getElementById('live-note').offsetParent === null"), "no note while the feed is open")

    # A page that reloaded would lose this mark.
    browser.script("window.sameLoad = true")
    fleet.sim("1 status 00000003")
    browser.wait("document.querySelector('.tile[data-machine=m1]').dataset.state === 'Feed hold'", 5,
                 "m1's tile to turn Feed hold")
    check(browser.script("return window.sameLoad === true"), "a change of state reaches the open board without a reload")

    browser.script("const name = document.getElementById('filter-category'); name.value = 'hold';"
                   "name.dispatchEvent(new Event('input'))")
    shown = browser.script("return [...document.querySelectorAll('#tiles .tile')].map((t) => t.dataset.machine)")
    check(shown == ["m1", "m2"], "the category filter leaves the held machines: %s" % shown)

    browser.script("const pick = document.getElementById('language'); pick.value = 'zh-TW';"
                   "pick.dispatchEvent(new Event('change'))")
    browser.wait("document.documentElement.lang === 'zh-TW'", 10, "the traditional Chinese texts")
    title = browser.script("return document.querySelector('h1 [data-text=Title]').textContent")
    category = browser.script("return document.querySelector('#filter-category option:checked').textContent")
    check((title, category) == ("車間看板", "暫停"), "the page switches its language: %s, %s" % (title, category))


def test_browser_language(fleet, browser):
    # Without lang in the address, and no language picked on a page before, the browser's own
    # counts: this one asks for simplified Chinese.
    browser.open(fleet.url("/"))
    browser.script("localStorage.clear()")
    browser.open(fleet.url("/"))
    browser.wait("document.documentElement.lang === 'zh-CN'", 10, "the texts of the browser's language")
    title = browser.script("return document.querySelector('h1 [data-text=Title]').textContent")
    check(title == "车间看板", "the browser's language picks the texts: %s" % title)


def test_tv_pages(fleet, browser):
    # A screen that holds one tile turns to the next every three seconds.
    browser.size(500, 330)
    try:
        browser.open(fleet.url("/?tv=1&every=3&lang=en"))
        browser.wait("document.querySelectorAll('.tile').length === 3")
        first = browser.wait("document.getElementById('tv-page').textContent", 5, "the page counter")
        check(first == "Page 1 of 3", "the TV mode pages the tiles it cannot fit: %r" % first)
        shown = browser.script("return [...document.querySelectorAll('.tile')].filter((t) => !t.hidden).map((t) => t.dataset.machine)")
        check(shown == ["m1"], "a page shows the tiles it holds: %s" % shown)
        browser.wait("document.getElementById('tv-page').textContent === 'Page 2 of 3'", 8, "the next page")
        check(browser.script("return !document.querySelector('.tile[data-machine=m2]').hidden"), "the next page follows by itself")
    finally:
        browser.size(1280, 800)


def test_logins(fleet, browser):
    browser.open(fleet.url("/machine/m2?lang=en"))
    browser.wait("document.querySelectorAll('#timeline .segment').length > 0")
    wrong = browser.fetch("/api/login", {"method": "POST", "headers": {"Content-Type": "application/json"},
                                         "body": '{"name":"%s","password":"wrong"}' % USER})
    check(wrong["status"] == 401, "a wrong password is refused: %s" % wrong)

    browser.script("document.getElementById('login-name').value = arguments[0];"
                   "document.getElementById('login-password').value = 'not it';"
                   "document.querySelector('#login-form button').click()", USER)
    message = browser.wait("document.getElementById('login-message').textContent", 10, "the wrong password's message")
    check(message == "Wrong name or password.", "the page says the password was wrong: %r" % message)

    browser.script("document.getElementById('login-password').value = arguments[0];"
                   "document.querySelector('#login-form button').click()", PASSWORD)
    logged_in = browser.wait("!document.getElementById('logged-in').hidden && document.getElementById('logged-in-text').textContent",
                             10, "the login")
    check(logged_in == "Logged in as %s (operator)" % USER, "the operator's login: %r" % logged_in)

    # m2 has held its feed since it linked: a stop, whose reason the operator gives here.
    browser.wait("document.querySelector('#stops tbody tr .reason-form input')", 10, "a stop with its reason field")
    browser.script("const form = document.querySelector('#stops tbody tr:last-child .reason-form');"
                   "form.querySelector('input').value = 'Tool change'; form.querySelector('button').click()")
    given = browser.wait("document.querySelector('#stops tbody tr:last-child .reason')?.textContent === 'Tool change'", 10,
                         "the reason on the stop")
    check(given, "an operator gives a stop its reason")

    reason = '{"start":"%s","reason":"Tool change"}' % datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")
    headers = {"Content-Type": "application/json"}
    without = browser.fetch("/api/machines/m2/reason", {"method": "POST", "headers": headers, "body": reason})
    check(without["status"] == 403, "a write without the session's token is refused: %s" % without)
    forged = browser.fetch("/api/machines/m2/reason", {"method": "POST", "headers": dict(headers, **{"X-CSRF-Token": "forged"}),
                                                       "body": reason})
    check(forged["status"] == 403, "a write with another token is refused: %s" % forged)
    token = json.loads(browser.fetch("/api/session")["text"])["csrf"]
    unknown = browser.fetch("/api/machines/m2/reason", {"method": "POST", "headers": dict(headers, **{"X-CSRF-Token": token}),
                                                        "body": reason.replace("Tool change", "Coffee")})
    check(unknown["status"] == 400 and "[Reasons]" in unknown["text"],
          "a reason the profile does not list is refused, as the broker's command is: %s" % unknown)
    anonymous = fleet.post("/api/machines/m2/reason", reason.encode())
    check(anonymous == 401, "a write without a session is refused: %s" % anonymous)

    browser.script("document.getElementById('logout').click()")
    browser.wait("!document.getElementById('login-form').hidden", 10, "the logout")
    session = browser.fetch("/api/session")
    check(session["status"] == 401, "after the logout the session is gone: %s" % session)


def test_timeline(fleet, browser):
    fleet.sim("3 status 00000001")
    def ran_after_alarm():
        states = [segment["state"] for segment in fleet.get_json("/api/machines/m3/segments?period=day")["segments"]]
        return "Running" in states[states.index("Alarm"):]
    wait_until(ran_after_alarm, 10, "m3 to run")
    browser.open(fleet.url("/machine/m3?lang=en&period=day"))
    browser.wait("document.querySelector('#timeline .segment:last-child')?.dataset.state === 'Running'", 10,
                 "m3's timeline to end Running")
    segments = browser.script("return [...document.querySelectorAll('#timeline .segment')].map((s) => s.dataset.state)")
    check(segments[-2:] == ["Alarm", "Running"], "the timeline holds the machine's states in order: %s" % segments)
    widths = browser.script("return [...document.querySelectorAll('#timeline .segment')]"
                            ".reduce((sum, s) => sum + parseFloat(s.style.width), 0)")
    check(0 < widths <= 100.001, "the segments fit the period's strip (%.3f %%)" % widths)
    browser.script("document.querySelector('#timeline .segment:last-child').click()")
    detail = browser.script("return document.getElementById('segment-detail').textContent")
    check(detail.startswith("Running from "), "a segment tapped tells its state, start and length: %r" % detail)
    totals = browser.script("return [...document.querySelectorAll('#totals tbody tr td:first-child')].map((c) => c.textContent)")
    check({"Alarm", "Running"} <= set(totals), "the totals list the period's states: %s" % totals)


def categories_from_tool(fleet, day):
    """cnc-timer-report's categories of every machine for the local day."""
    report = os.path.join(fleet.build, "bin", "cnc-timer-report")
    # --to names the last day reported.
    return subprocess.run([report, "--history", fleet.history, "--what", "categories", "--by", "day", "--from", day.isoformat(),
                           "--to", day.isoformat(), "--profile", fleet.profile],
                          capture_output=True, text=True, check=True, env=fleet.environment).stdout


def test_report(fleet, browser):
    # Yesterday, made up before the service's start: a past both read alike, whatever their clocks.
    yesterday = datetime.datetime.now().astimezone(fleet.zone).date() - datetime.timedelta(days=1)
    noon = datetime.datetime.combine(yesterday, datetime.time(12), fleet.zone).astimezone(datetime.timezone.utc)
    browser.open(fleet.url("/report?lang=en&period=day&at=" + noon.strftime("%Y-%m-%dT%H:%M:%S.000Z")))
    browser.wait("document.querySelectorAll('#report tbody tr').length === 3 || !document.getElementById('load-error').hidden")
    error = browser.script("return document.getElementById('load-error').hidden ? '' : document.getElementById('load-error').textContent")
    check(not error, "the report loads: %r" % error)
    if error:
        return
    machines = browser.script("return [...document.querySelectorAll('#report tbody tr')].map((r) => r.dataset.machine)")
    check(machines == fleet.names, "the report has a row per machine: %s" % machines)
    href = browser.script("return document.getElementById('csv').getAttribute('href')")
    csv = browser.fetch(href)
    check(csv["status"] == 200, "the CSV downloads: %s" % csv["status"])
    tool = categories_from_tool(fleet, yesterday)
    same = csv["text"] == tool
    check(same, "the CSV is cnc-timer-report --what categories' output" + ("" if same else ":\n%s---\n%s" % (csv["text"], tool)))

    # A column's header sorts by it, the longest running first.
    browser.script("[...document.querySelectorAll('#report th button')].find((b) => b.textContent === 'running').click()")
    ordered = browser.script("return [...document.querySelectorAll('#report tbody tr')].map((r) => r.dataset.machine)")
    running = {line.split(",")[0]: float(line.split(",")[3]) for line in csv["text"].splitlines()[1:]}
    check(ordered == sorted(running, key=lambda name: -running[name]), "the report sorts by a column: %s" % ordered)


def test_plant(fleet, browser):
    # A second service on the same broker: its machine shows on this board, marked with the
    # service that serves it, and its page links to that service's board.
    with BoardFleet(fleet.build, fleet.source, names=["b1"], statuses=["00000020"], timezone=fleet.timezone,
                    service_name="hall-b", broker_port=fleet.broker_port) as other:
        browser.open(fleet.url("/?lang=en"))
        served = browser.wait("document.querySelector('.tile[data-machine=b1]')?.textContent.includes('Served by hall-b')"
                              " && document.querySelector('.tile[data-machine=b1]').dataset.state", 10, "hall-b's machine")
        check(served == "Alarm", "the board shows another service's machine in its state, marked with its service")
        browser.open(fleet.url("/machine/b1?lang=en"))
        link = browser.wait("!document.getElementById('other-service').hidden && "
                            "document.querySelector('#other-service a')?.getAttribute('href')", 10, "the link to hall-b's board")
        check(link == other.url("/machine/b1"), "the machine's page links to the board that serves it: %s" % link)


def test_cut(fleet, browser):
    browser.open(fleet.url("/?lang=en"))
    browser.wait("document.body.dataset.live === 'open'")
    fleet.stop_service()
    browser.wait("document.body.dataset.live === 'closed'", 10, "the page to see its feed cut")
    check(browser.script("return document.getElementById('live-note').offsetParent !== null"),
          "the page shows that its connection is cut")
    fleet.start_service()
    browser.wait("document.body.dataset.live === 'open'", 15, "the page to reconnect by itself")
    check(True, "the page reconnects by itself")


def main():
    build, source = sys.argv[1], sys.argv[2]
    missing = chromium_missing()
    if missing:
        print("skipped: " + missing)
        return SKIPPED
    with BoardFleet(build, source, statuses=["00000001", "00000002", "00000020"]) as fleet:
        today = datetime.datetime.combine(datetime.datetime.now().astimezone(fleet.zone).date(), datetime.time(0), fleet.zone)
        fleet.record(int(today.timestamp() * 1000) - 86400000, int(today.timestamp() * 1000))
        browser = Browser(1280, 800, fleet.timezone, "zh-CN")
        try:
            for test in (test_board, test_browser_language, test_tv_pages, test_logins, test_timeline, test_report, test_plant, test_cut):
                try:
                    test(fleet, browser)
                except Exception as error:  # one test's time-out must not hide the others'
                    check(False, "%s: %s: %s" % (test.__name__, type(error).__name__, error))
                errors = browser.script_errors()
                check(not errors, "%s: no script errors on the pages: %s" % (test.__name__, errors))
        finally:
            browser.close()
        if failures:
            print("--- service log ---\n" + fleet.log("service.log")[-3000:])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
