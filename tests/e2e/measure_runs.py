"""Page responsiveness during long runs on the real program (not a test: run it with run.py and record
the figures in bench/README.md):

  /usr/bin/python3 tests/e2e/virtual_display.py -- dbus-run-session -- /usr/bin/python3 tests/e2e/run.py \\
      --app build/release/ordanex --driver /usr/bin/WebKitWebDriver --artifacts /tmp/m tests/e2e/measure_runs.py

For each size in MEASURE_DEORGANIZE (default "3000,30000"): a deorganize of that many files in 30 folders
of 7 subfolders each, giving
- the longest gap between two ticks of a 50 ms timer in the page (the longest main-thread stall) from
  the click on "Deorganize Now" until the report is drawn;
- the time from that click to the report drawn (two animation frames after it exists);
- the core's own duration (the report's "Duration" figure);
- before the run, the longest stall of the page doing nothing for 3 s (the timer's own floor);
- on the report: a keystroke in the moved-files filter to the filtered list drawn, a scroll to the end of
  the list to its rows drawn, and the longest stall meanwhile.
For MEASURE_ORGANIZE files (default 30000; 0 skips it), in 60 folders of 500: the same figures for the
analysis (click on "Analyze folders" to the plan) and for the run ("Yes, run" to the result).

For each size in MEASURE_TREE (default "3000,20000"; empty skips it): that many PDFs in 10 folders,
analyzed with the structure "Main categories only" (one folder of every file), then the plan tree: the
time to drawn and the longest stall of opening the tree, closing its folder, opening it again, and going
back to the table.

A run that does not end within MEASURE_CAP_S seconds (default 600) is recorded as stopped.

MEASURE_SHOTS=1 adds screenshots (into the artifacts folder) of the live log during a deorganize of
MEASURE_SHOT_FILES files (default 30000) and of its report, at 1320 x 860 and at 1040 x 680.
"""

import os

import harness
from page_driver import PageTestCase
from user_input import resize

DEORGANIZE = [int(n) for n in os.environ.get("MEASURE_DEORGANIZE", "3000,30000").split(",") if n.strip()]
ORGANIZE = int(os.environ.get("MEASURE_ORGANIZE", "30000"))
TREE = [int(n) for n in os.environ.get("MEASURE_TREE", "3000,20000").split(",") if n.strip()]
CAP_S = int(os.environ.get("MEASURE_CAP_S", "600"))
SHOTS = os.environ.get("MEASURE_SHOTS", "") == "1"
SHOT_FILES = int(os.environ.get("MEASURE_SHOT_FILES", "30000"))

HELPERS = """
window.__m = window.__m || {};
window.__m.frames = () => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
window.__m.until = (test) => new Promise(r => { const t = () => test() ? r() : setTimeout(t, 5); t(); });
window.__m.button = (text) => [...document.querySelectorAll('button')].find(b => b.textContent.trim() === text);
window.__m.startStalls = () => {
  clearInterval(window.__m.timer);
  window.__m.longest = 0;
  window.__m.last = performance.now();
  window.__m.timer = setInterval(() => {
    const now = performance.now();
    if (now - window.__m.last > window.__m.longest) { window.__m.longest = now - window.__m.last; window.__m.longestEnd = now; }
    window.__m.last = now;
  }, 50);
};
// What "drawn" means for each wait (the page's security policy allows no code built from text).
window.__m.ready = {
  report: () => !!document.querySelector('.report .figure'),
  plan: () => !!window.__m.button('Run organization'),
  result: () => document.body.textContent.includes('Organization result'),
  logs: () => document.querySelectorAll('[data-testid=log-box] .log-line').length > 0,
  history: () => document.querySelectorAll('[data-testid=session-row]').length > 0,
  tree: () => document.querySelectorAll('.tree-row').length > 0,
  treeClosed: () => document.querySelectorAll('.tree-row').length === 1,
  treeOpen: () => document.querySelectorAll('.tree-row').length > 1,
  // A page of 60 rows whole (it may come in slices).
  table: () => document.querySelectorAll('.plan-table tbody tr[data-index]').length === 60,
};
window.__m.stopStalls = () => { clearInterval(window.__m.timer); return window.__m.longest; };
window.__m.figure = (label) => {
  const f = [...document.querySelectorAll('.figure, .stat-tile')].find(e => e.textContent.includes(label));
  return f ? (f.querySelector('.figure-value, .stat-value') || {}).textContent : null;
};
"""

# Clicks a button, then waits until `ready` holds and two frames have been drawn.
TIMED_CLICK = HELPERS + """
const [text, ready, figureLabel] = [arguments[0], arguments[1], arguments[2]];
const done = arguments[arguments.length - 1];
const m = window.__m;
// When the events and the reply reach the page.
const seen = { count: 0, first: null, last: null };
const inner = window.__m.inner = window.__m.inner || window.__ordanexEvent;
window.__ordanexEvent = (name, payload) => {
  const now = performance.now();
  seen.count += 1;
  if (seen.first === null) seen.first = now;
  seen.last = now;
  inner(name, payload);
};
performance.clearMarks();
let idleFrames = null;
const f0 = performance.now();
m.frames().then(() => {
idleFrames = performance.now() - f0;
m.startStalls();
const t0 = performance.now();
m.button(text).click();
let readyAt = null;
m.until(() => m.ready[ready]())
  .then(() => { readyAt = performance.now() - t0; })
  .then(m.frames)
  .then(() => {
    const reply = performance.getEntriesByType('mark').filter(e => e.name.startsWith('reply:')).pop();
    done({ ms: performance.now() - t0, stall: m.stopStalls(), duration: m.figure(figureLabel),
           events: seen.count, firstEvent: seen.first === null ? -1 : seen.first - t0, lastEvent: seen.last === null ? -1 : seen.last - t0,
           reply: reply ? reply.startTime - t0 : -1, readyAt, idleFrames, stallEnd: m.longestEnd - t0 });
  });
});
"""

# Clicks the first element of `css` that reads `text` (the first of `css` for no text), then waits until
# `ready` holds and two frames have been drawn. The longest stall counts the time since the timer's last
# tick too, so a step shorter than the timer's period is not read as no stall.
TIMED_STEP = HELPERS + """
const [css, text, ready] = [arguments[0], arguments[1], arguments[2]];
const done = arguments[arguments.length - 1];
const m = window.__m;
m.frames().then(() => {
  m.startStalls();
  const t0 = performance.now();
  [...document.querySelectorAll(css)].find(e => !text || e.textContent.trim() === text).click();
  m.until(() => m.ready[ready]()).then(m.frames).then(() => {
    const now = performance.now();
    done({ ms: now - t0, stall: Math.max(m.stopStalls(), now - m.last) });
  });
});
"""

# Types into the moved-files filter, one keystroke after another, each timed to the list drawn anew (the
# page draws a state change before the next frame; two frames later it is on screen).
FILTER = HELPERS + """
const words = arguments[0];
const done = arguments[arguments.length - 1];
const m = window.__m;
const field = document.querySelector('input[placeholder="Filter moved files…"]');
const times = [];
const rendered = [];
m.startStalls();
const step = (i) => {
  if (i >= words.length) { done({ times, rendered, stall: m.stopStalls() }); return; }
  const t0 = performance.now();
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, words[i]);
  field.dispatchEvent(new Event('input', { bubbles: true }));
  setTimeout(() => rendered.push(performance.now() - t0), 0);
  m.frames().then(() => { times.push(performance.now() - t0); step(i + 1); });
};
step(0);
"""

SCROLL = HELPERS + """
const done = arguments[arguments.length - 1];
const m = window.__m;
const list = document.querySelector('[data-testid=moved-list]');
m.startStalls();
const t0 = performance.now();
list.scrollTop = list.scrollHeight;
list.dispatchEvent(new Event('scroll'));
m.frames().then(m.frames).then(() => {
  const rows = list.querySelectorAll('strong');
  done({ ms: performance.now() - t0, stall: m.stopStalls(), last: rows.length ? rows[rows.length - 1].textContent : null });
});
"""

# Opens a tab and waits until `ready` holds, then watches the page for `settle_ms` more (the Logs tab
# keeps polling), and gives the time to the first rows drawn and the longest stall over the whole span.
TAB = HELPERS + """
const [tab, ready, settleMs] = [arguments[0], arguments[1], arguments[2]];
const done = arguments[arguments.length - 1];
const m = window.__m;
m.startStalls();
const t0 = performance.now();
document.querySelector('[data-tab=' + tab + ']').click();
m.until(() => m.ready[ready]()).then(m.frames).then(() => {
  const first = performance.now() - t0;
  setTimeout(() => done({ first, stall: m.stopStalls() }), settleMs);
});
"""

# The longest stall of the page doing nothing, over `ms`: the floor under every other figure.
IDLE = HELPERS + """
const done = arguments[arguments.length - 1];
window.__m.startStalls();
setTimeout(() => done({ stall: window.__m.stopStalls() }), arguments[0]);
"""

RESULTS = []


def record(what, figures):
    line = f"{what}: " + ", ".join(f"{k} {v:.0f} ms" if isinstance(v, float) else f"{k} {v}" for k, v in figures.items())
    RESULTS.append(line)
    print(line, flush=True)


class MeasureRuns(PageTestCase):
    files = 0
    layout = "nested"

    def make_launch_folder(self, folder):
        if self.layout == "pdfs":
            for i in range(self.files):
                sub = folder / f"scans {i % 10}"
                sub.mkdir(exist_ok=True)
                (sub / f"doc-{i:05}.pdf").write_bytes(b"%PDF-1.4\n%" + str(i).encode() + b"\n")
        elif self.layout == "nested":
            # 30 folders of 7 subfolders each, the files dealt round them.
            subs = []
            for a in range(30):
                for b in range(7):
                    sub = folder / f"group{a:02}" / f"part{b}"
                    sub.mkdir(parents=True)
                    subs.append(sub)
            for i in range(self.files):
                (subs[i % len(subs)] / f"file{i:05}.txt").write_text(f"line {i}\n")
        else:
            for i in range(self.files):
                sub = folder / f"batch{i // 500:03}"
                if i % 500 == 0:
                    sub.mkdir()
                ext = ("txt", "md", "csv", "py", "json")[i % 5]
                (sub / f"file{i:05}.{ext}").write_text(f"line {i}\n")

    def timed_click(self, what, text, ready, figure):
        self.session.set_timeouts(script_ms=CAP_S * 1000)
        self.client.timeout = CAP_S + 120
        try:
            return self.session.execute_async(TIMED_CLICK, text, ready, figure)
        except Exception as failure:  # the page did not answer within the cap
            record(what, {"stopped": f"> {CAP_S} s ({type(failure).__name__})"})
            return None

    def record_arrivals(self, what, took):
        record(f"{what}: arrivals", {"events": took["events"], "first event at": float(took["firstEvent"]),
                                     "last event at": float(took["lastEvent"]), "reply at": float(took["reply"]),
                                     "view in the page at": float(took["readyAt"]),
                                     "two idle frames before the click": float(took["idleFrames"]),
                                     "longest stall ended at": float(took["stallEnd"])})

    def deorganize(self):
        self.wait_css("[data-testid=folder-row]")
        self.session.set_timeouts(script_ms=60000)
        record(f"idle before deorganize {self.files}", {"longest stall over 3 s": self.session.execute_async(IDLE, 3000)["stall"]})
        self.click("Deorganize")
        self.wait_text("Deorganize Now")
        took = self.timed_click(f"deorganize {self.files}", "Deorganize Now", "report", "Duration")
        if took is None:
            return
        record(f"deorganize {self.files} files", {"longest stall": took["stall"], "Deorganize Now to report": took["ms"],
                                                  "core durationMs": took["duration"]})
        self.record_arrivals(f"deorganize {self.files} files", took)
        self.screenshot(f"deorganize-report-{self.files}")
        words = ["f", "fi", "fil", "file", "file0", "file01", "file012", "file0123", "file01", "", "part3"]
        typed = self.session.execute_async(FILTER, words)
        record(f"report of {self.files}: filter keystrokes", {"list rendered, ms": [round(t) for t in typed["rendered"]],
                                                               "on screen, ms": [round(t) for t in typed["times"]],
                                                               "longest stall": typed["stall"]})
        self.session.execute_async(FILTER, [""])
        scrolled = self.session.execute_async(SCROLL)
        record(f"report of {self.files}: scroll to the end", {"to drawn": scrolled["ms"], "longest stall": scrolled["stall"],
                                                              "last row": scrolled["last"]})

    def organize(self):
        self.wait_css("[data-testid=folder-row]")
        took = self.timed_click(f"analysis {self.files}", "Analyze folders", "plan", "")
        if took is None:
            return
        record(f"analysis of {self.files} files", {"longest stall": took["stall"], "click to plan drawn": took["ms"]})
        self.click("Run organization")
        self.wait_text("Yes, run")
        took = self.timed_click(f"organize {self.files}", "Yes, run", "result", "Duration")
        if took is None:
            return
        record(f"organize {self.files} files", {"longest stall": took["stall"], "Yes, run to result": took["ms"],
                                                "core durationMs": took["duration"]})
        self.record_arrivals(f"organize {self.files} files", took)
        self.screenshot(f"organize-result-{self.files}")
        for tab, settle in [("logs", 3000), ("history", 1000)]:
            took = self.session.execute_async(TAB, tab, tab, settle)
            record(f"after organize {self.files}: {tab} tab", {"click to first rows": took["first"],
                                                              f"longest stall (incl. {settle} ms after)": took["stall"]})

    def tree(self):
        self.wait_css("[data-testid=folder-row]")
        self.set_value('select[aria-label="Structure"]', "flat")
        self.assertTrue(harness.wait_until(lambda: self.value("get_settings")["useSubcategories"] is False, 10))
        self.session.set_timeouts(script_ms=60000)
        record(f"idle before the tree of {self.files}", {"longest stall over 3 s": self.session.execute_async(IDLE, 3000)["stall"]})
        took = self.timed_click(f"analysis {self.files}", "Analyze folders", "plan", "")
        if took is None:
            return
        self.session.set_timeouts(script_ms=CAP_S * 1000)
        self.client.timeout = CAP_S + 120
        for what, css, text, ready in [("open the tree", ".card-actions button", "Tree", "tree"),
                                       ("close its folder", ".tree-row", "", "treeClosed"),
                                       ("open its folder", ".tree-row", "", "treeOpen"),
                                       ("back to the table", ".card-actions button", "Table", "table")]:
            took = self.session.execute_async(TIMED_STEP, css, text, ready)
            record(f"tree of {self.files}: {what}", {"to drawn": float(took["ms"]), "longest stall": float(took["stall"])})
            if what == "open the tree":
                self.screenshot(f"tree-{self.files}")

    def shots(self):
        for width, height in [(1320, 860), (1040, 680)]:
            if width != 1320:
                self.restart()
            resize(self.session, width, height)
            self.wait_css("[data-testid=folder-row]")
            self.click("Deorganize")
            self.wait_text("Deorganize Now")
            self.js("[...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Deorganize Now').click();")
            self.wait_css("[data-testid=live-log]", 120)
            # No settling here: the run may end while frames are slow to come.
            shot = self.session.screenshot_png()
            if self.js("return !!document.querySelector('[data-testid=live-log]');"):
                os.makedirs(harness.ARTIFACTS, exist_ok=True)
                with open(os.path.join(harness.ARTIFACTS, f"live-log-{width}x{height}.png"), "wb") as f:
                    f.write(shot)
            self.wait_css(".report .figure", CAP_S)
            self.screenshot(f"report-files-{width}x{height}")
            self.click("Execution Log", exact=False)
            self.screenshot(f"report-log-{width}x{height}")
            self.click("Undo Deorganize")
            self.wait_text("Deorganize has been fully undone", CAP_S)
            self.click("Done")


def _case(files, layout, method):
    name = f"test_{method}_{files}"
    cls = type(f"Measure_{name}", (MeasureRuns,), {"files": files, "layout": layout, name: lambda self: getattr(self, method)()})
    return cls(name)


def load_tests(loader, tests, pattern):
    import unittest
    suite = unittest.TestSuite()
    for files in DEORGANIZE:
        suite.addTest(_case(files, "nested", "deorganize"))
    if ORGANIZE > 0:
        suite.addTest(_case(ORGANIZE, "batches", "organize"))
    for files in TREE:
        suite.addTest(_case(files, "pdfs", "tree"))
    if SHOTS:
        suite.addTest(_case(SHOT_FILES, "nested", "shots"))
    return suite


import atexit  # noqa: E402


@atexit.register
def _report():
    load = ", ".join(f"{x:.1f}" for x in os.getloadavg())
    print(f"--- {os.cpu_count()} logical CPUs, load average {load} at the end")
    for line in RESULTS:
        print(line)
