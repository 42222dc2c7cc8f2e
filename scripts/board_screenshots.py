"""The pictures of scripts/board-screenshots.sh: board_screenshots.py BUILD SOURCE OUT."""

import datetime
import os
import sys

sys.dont_write_bytecode = True  # the source tree stays as checked out
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "board"))
from board_fleet import BoardFleet, Browser, chromium_missing  # noqa: E402

NAMES = ["Lathe 1", "Lathe 2", "Lathe 3", "Mill-1", "Mill-2", "Mill-3 with the fourth axis and the bar feeder",
         "Grinder", "Saw", "5-axis", "Drill 7", "Drill 8", "EDM", "Press 2", "Robot cell"]
# Running, feed hold, alarm, idle, setup, emergency stop, running ... (bits of the fleet's profile)
WORDS = ["00000001", "00000003", "00000020", "00000000", "00000008", "00000080", "00000001"] * 2
LANGUAGES = ["en", "zh-CN", "zh-TW"]
SIZES = [(1920, 1080), (1024, 600), (390, 844)]
PAGES = [("board", "/"), ("tv", "/?tv=1"), ("machine", "/machine/Lathe%202"), ("report", "/report")]
# What each page shows once it has loaded its data.
READY = {"board": "document.querySelectorAll('.tile').length === %d" % len(NAMES),
         "tv": "document.querySelectorAll('.tile').length === %d" % len(NAMES),
         "machine": "document.querySelectorAll('#timeline .segment').length > 3",
         "report": "document.querySelectorAll('#report tbody tr').length > 0 || !document.getElementById('load-error').hidden"}


def main():
    build, source, out = sys.argv[1:4]
    missing = chromium_missing()
    if missing:
        sys.exit(missing)
    with BoardFleet(build, source, names=NAMES, statuses=WORDS) as fleet:
        # Since yesterday's midnight, so that the shift under way and the day before have a past.
        now_ms = int(datetime.datetime.now().timestamp() * 1000)
        fleet.record(now_ms - 2 * 86400000, now_ms - 60000)
        fleet.sim("10 dsr off")
        browser = Browser(1920, 1080, fleet.timezone)
        try:
            for language in LANGUAGES:
                for width, height in SIZES:
                    browser.size(width, height)
                    for name, path in PAGES:
                        browser.open(fleet.url(path + ("&" if "?" in path else "?") + "lang=" + language))
                        browser.wait("document.documentElement.lang === '%s' && (%s)" % (language, READY[name]), 20, name)
                        # The layout settles (fonts, the TV's pages) before the picture.
                        browser.script("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))")
                        shot = os.path.join(out, "%s-%s-%dx%d.png" % (name, language, width, height))
                        browser.driver.save_screenshot(shot)
                        print(shot)
        finally:
            browser.close()


if __name__ == "__main__":
    main()
