"""Page timings on the real program (not a test: run it with run.py and record the figures in
bench/README.md):

  /usr/bin/python3 tests/e2e/virtual_display.py -- dbus-run-session -- /usr/bin/python3 tests/e2e/run.py \\
      --app build/release/ordanex --driver /usr/bin/WebKitWebDriver --artifacts /tmp/m tests/e2e/measure_page.py

- a plan of 20,000 items: from the moment the page holds the analyze reply to the first table page drawn
  (two animation frames after the rows exist), and a change of the view filter;
- 1,000 sessions in History (journals written by the program's own runs are too slow to make here, so the
  sessions come from copies of one real journal): from the tab click to the list drawn.
"""

import json
import os
import shutil
import statistics
import uuid

from page_driver import PageTestCase, wait_for

FILES = int(os.environ.get("MEASURE_FILES", "20000"))
RUNS = int(os.environ.get("MEASURE_RUNS", "3"))

# The page marks each command's newest reply as "reply:<command>".
REPLY_AT = "(performance.getEntriesByName('reply:' + arguments[0]).pop() || {}).startTime"

FIRST_PAGE = """
const done = arguments[0];
const frames = () => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
const until = (test) => new Promise(r => { const t = () => test() ? r() : setTimeout(t, 2); t(); });
performance.clearMarks('reply:analyze_folders');
const replyAt = () => (performance.getEntriesByName('reply:analyze_folders').pop() || {}).startTime;
[...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Analyze folders').click();
const clicked = performance.now();
until(() => replyAt() !== undefined && document.querySelectorAll('.plan-table tbody tr[data-index]').length === 60)
  .then(frames).then(() => done([replyAt() - clicked, performance.now() - replyAt()]));
"""

FILTER = """
const done = arguments[0];
const frames = () => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
const until = (test) => new Promise(r => { const t = () => test() ? r() : setTimeout(t, 2); t(); });
const range = document.querySelector('[data-testid=page-range]');
const before = range.textContent;
const t0 = performance.now();
const select = document.querySelector('select[aria-label=View]');
Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, select.value === 'excluded' ? 'all' : 'excluded');
select.dispatchEvent(new Event('change', { bubbles: true }));
Promise.race([
  until(() => document.querySelector('[data-testid=page-range]').textContent !== before).then(frames).then(() => performance.now() - t0),
  new Promise(r => setTimeout(() => r(-1), 60000)),
]).then(done);
"""

HISTORY = """
const done = arguments[0];
const frames = () => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
const until = (test) => new Promise(r => { const t = () => test() ? r() : setTimeout(t, 2); t(); });
const expected = arguments[1];
const t0 = performance.now();
document.querySelector('[data-tab=history]').click();
let first = null;
until(() => document.querySelectorAll('[data-testid=session-row]').length > 0)
  .then(frames).then(() => { first = performance.now() - t0; })
  .then(() => until(() => document.querySelectorAll('[data-testid=session-row]').length === expected))
  .then(frames).then(() => done([first, performance.now() - t0]));
"""

RESULTS = {"analysis (click to reply)": [], "first page": [], "filter change": [], "history first rows": [], "history all rows": []}


class MeasurePage(PageTestCase):
    def make_launch_folder(self, folder):
        per_folder = 500
        for i in range(FILES):
            sub = folder / f"batch{i // per_folder:03}"
            if i % per_folder == 0:
                sub.mkdir()
            ext = ("txt", "md", "csv", "py", "json")[i % 5]
            (sub / f"file{i:05}.{ext}").write_text(f"line {i}\n")

    def test_plan_and_history(self):
        self.wait_css("[data-testid=folder-row]")
        self.session.set_timeouts(script_ms=600000)
        self.client.timeout = 900
        print("analyzing", flush=True)
        analysis, first_page = self.session.execute_async(FIRST_PAGE)
        print("analyzed", analysis, first_page, flush=True)
        RESULTS["analysis (click to reply)"].append(analysis)
        RESULTS["first page"].append(first_page)
        for _ in range(3):
            took = self.session.execute_async(FILTER)
            print("filter change", took, flush=True)
            if took >= 0:
                RESULTS["filter change"].append(took)

        # History: one real run gives one journal; copies of it under new ids make 1,000.
        if self.call("list_sessions").get("ok"):
            self.click("Run organization")
            self.click("Yes, run")
            self.wait_text("Organization result", 300)
            journals = [p for p in self.sessions_dir.glob("*.json")]
            if journals:
                record = json.loads(journals[0].read_text())
                for n in range(999):
                    record["id"] = str(uuid.uuid4())
                    (self.sessions_dir / f"{record['id']}.json").write_text(json.dumps(record))
                first, full = self.session.execute_async(HISTORY, 1000)
                RESULTS["history first rows"].append(first)
                RESULTS["history all rows"].append(full)


def load_tests(loader, tests, pattern):
    import unittest
    suite = unittest.TestSuite()
    for _ in range(RUNS):
        suite.addTest(MeasurePage("test_plan_and_history"))
    return suite


import atexit  # noqa: E402


@atexit.register
def _report():
    print(f"plan of {FILES} items; load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs")
    for name, values in RESULTS.items():
        if values:
            print(f"{name}: median {statistics.median(values):.0f} ms (min {min(values):.0f}, max {max(values):.0f}, n={len(values)})")
