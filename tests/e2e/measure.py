"""Start-up time and idle memory of the real program (not a test: run it
with run.py against a Release build and record the figures in
bench/README.md).

  /usr/bin/python3 tests/e2e/virtual_display.py -- dbus-run-session -- /usr/bin/python3 tests/e2e/run.py \\
      --app build/release/ordanex --driver /usr/bin/WebKitWebDriver --artifacts /tmp/m tests/e2e/measure.py

Start to first answer: from the program's process start (/proc) to the wall-clock moment the page holds the
answer of get_app_info; the page's call is made as soon as the driver's session stands, so the figure also holds
the driver's connection time and is an upper bound. Memory: proportional set size (Pss) summed over the program
and every process below it (web process, network process, their sandbox wrappers), after 5 s idle.
"""

import os
import statistics
import time

from harness import AppTestCase, children_of

RUNS = int(os.environ.get("MEASURE_RUNS", "5"))
TIMED_CALL = """
const done = arguments[0];
window.webkit.messageHandlers.ordanex.postMessage({cmd: 'get_app_info', args: {}})
  .then(() => done(performance.timeOrigin + performance.now()));
"""


def process_start_epoch(pid):
    with open("/proc/stat") as f:
        boot = next(int(line.split()[1]) for line in f if line.startswith("btime"))
    with open(f"/proc/{pid}/stat") as f:
        ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    return boot + ticks / os.sysconf("SC_CLK_TCK")


def tree(pid):
    found = [pid]
    for child in children_of(pid):
        found.extend(tree(child))
    return found


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Measure(AppTestCase):
    def wait_for_bridge(self):
        pass  # measured below, from the first moment the session stands

    def test_start_and_idle_memory(self):
        answered_ms = self.session.execute_async(TIMED_CALL)
        started = process_start_epoch(self.app_pid)
        first_answer = answered_ms / 1000 - started
        time.sleep(5)
        processes = tree(self.app_pid)
        total = sum(pss_kib(p) for p in processes)
        RESULTS.append((first_answer, total / 1024, len(processes)))
        if os.environ.get("MEASURE_DETAIL"):
            for p in processes:
                with open(f"/proc/{p}/comm") as f:
                    print(f"  {f.read().strip():24} {pss_kib(p) / 1024:7.1f} MiB")


RESULTS = []


def load_tests(loader, tests, pattern):
    import unittest
    suite = unittest.TestSuite()
    for _ in range(RUNS):
        suite.addTest(Measure("test_start_and_idle_memory"))
    return suite


import atexit  # noqa: E402


@atexit.register
def _report():
    if RESULTS:
        starts = [r[0] for r in RESULTS]
        memory = [r[1] for r in RESULTS]
        print(f"runs: {len(RESULTS)}; processes in the tree: {RESULTS[0][2]}")
        print(f"start to first answer: median {statistics.median(starts):.2f} s "
              f"(min {min(starts):.2f}, max {max(starts):.2f})")
        print(f"idle Pss of the tree: median {statistics.median(memory):.0f} MiB "
              f"(min {min(memory):.0f}, max {max(memory):.0f})")
