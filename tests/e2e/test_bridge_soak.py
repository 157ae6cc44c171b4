"""The bridge between page and program under load, on the real program: many calls at once while
events arrive, the Logs tab's polling sped up, and a burst of events to the page. After each, the
program is alive and the page still gets its answers."""

import os

from harness import AppTestCase, alive, wait_until

# Counts the events the shell hands to the page, per event name, and keeps
# the page's own dispatcher working. Resolves once the shell listens.
EVENT_COUNTER = """
const [name, done] = arguments;
if (!window.__counted) {
  window.__counted = {};
  let inner = window.__ordanexEvent;
  const counter = (event, payload) => {
    window.__counted[event] = (window.__counted[event] || 0) + 1;
    if (inner) inner(event, payload);
  };
  Object.defineProperty(window, '__ordanexEvent', {configurable: true, get: () => counter, set: v => { inner = v; }});
}
window.webkit.messageHandlers.ordanex.postMessage({cmd: 'plugin:event|listen', args: {event: name, handler: 1}})
  .then(done, e => done(String(e)));
"""

# Sends `total` calls of `cmd`, `burst` at a time, each burst awaited before
# the next; the outcome lands in window.__soak.
CALL_BURSTS = """
const [total, burst, cmd, args] = arguments;
const post = (c, a) => window.webkit.messageHandlers.ordanex.postMessage({cmd: c, args: a});
window.__soak = null;
window.__soakAnswered = 0;
(async () => {
  let wrong = [];
  for (let sent = 0; sent < total; sent += burst) {
    const replies = await Promise.all(Array.from({length: Math.min(burst, total - sent)}, () => post(cmd, args)));
    for (const text of replies) {
      window.__soakAnswered++;
      const envelope = JSON.parse(text);
      if (!envelope.ok || !Array.isArray(envelope.value)) wrong.push(String(text).slice(0, 200));
    }
  }
  return {answered: window.__soakAnswered, wrong: wrong.slice(0, 3), wrongCount: wrong.length};
})().then(r => { window.__soak = r; }, e => { window.__soak = {error: String(e)}; });
"""

# Starts analyses of `root` one after another until window.__stopAnalyses.
ANALYSES = """
const [root] = arguments;
const post = (c, a) => window.webkit.messageHandlers.ordanex.postMessage({cmd: c, args: a});
window.__stopAnalyses = false;
window.__analyses = {done: 0, failed: [], ended: false};
(async () => {
  while (!window.__stopAnalyses) {
    const envelope = JSON.parse(await post('analyze_folders', {roots: [root]}));
    if (envelope.ok) window.__analyses.done++; else window.__analyses.failed.push(envelope.error);
    if (window.__analyses.failed.length > 0) break;
  }
})().finally(() => { window.__analyses.ended = true; });
"""

# The Logs tab's request, one at a time, as fast as the answers come.
LOG_POLLS = """
const [count, limit] = arguments;
const post = (c, a) => window.webkit.messageHandlers.ordanex.postMessage({cmd: c, args: a});
window.__soak = null;
(async () => {
  let afterId = 0, polls = 0, entries = 0, wrong = [];
  for (; polls < count; polls++) {
    const envelope = JSON.parse(await post('get_logs', {minLevel: 'DEBUG', limit, afterId: polls % 2 ? afterId : 0}));
    if (!envelope.ok || !Array.isArray(envelope.value)) { wrong.push(envelope); continue; }
    entries += envelope.value.length;
    if (envelope.value.length) afterId = envelope.value[envelope.value.length - 1].id;
  }
  return {polls, entries, wrong: wrong.slice(0, 3)};
})().then(r => { window.__soak = r; }, e => { window.__soak = {error: String(e)}; });
"""


class SoakCase(AppTestCase):
    FILES = 0

    def make_launch_folder(self, folder):
        for i in range(self.FILES):
            (folder / f"note-{i:05}.txt").write_text(f"note {i}\n")

    def soak_result(self, timeout):
        """Waits for the page's window.__soak; fails if the program died meanwhile."""
        result = wait_until(lambda: not alive(self.app_pid) or self.session.execute("return window.__soak;"),
                            timeout, 0.5)
        self.assertTrue(alive(self.app_pid), "the program died under load")
        self.assertTrue(result, "the page's calls did not all come back")
        self.assertNotIn("error", result, result)
        return result

    def assert_page_still_answers(self):
        self.assertTrue(alive(self.app_pid))
        self.assertEqual(self.value("get_app_info")["version"], "1.0.0")


class CallsUnderLoad(SoakCase):
    FILES = 3000

    def test_twenty_thousand_calls_in_bursts_while_an_analysis_sends_progress(self):
        self.assertIsInstance(self.session.execute_async(EVENT_COUNTER, "quorvane://progress"), str)
        self.session.execute(ANALYSES, str(self.launch_folder))
        self.session.execute(CALL_BURSTS, 20000, 60, "get_categories", {})
        result = self.soak_result(900)
        self.assertEqual(result, {"answered": 20000, "wrong": [], "wrongCount": 0})

        self.session.execute("window.__stopAnalyses = true;")
        analyses = wait_until(lambda: (lambda a: a["ended"] and a)(self.session.execute("return window.__analyses;")),
                              300, 0.2)
        self.assertTrue(analyses, "the last analysis did not end")
        self.assertEqual(analyses["failed"], [])
        self.assertGreaterEqual(analyses["done"], 1)
        progress = self.session.execute("return window.__counted['quorvane://progress'] || 0;")
        self.assertGreater(progress, analyses["done"], "progress events came with the calls")
        self.assert_page_still_answers()

    def test_ten_minutes_of_log_polling_sent_at_once(self):
        # The Logs tab asks every 900 ms: ten minutes make about 670 requests.
        self.session.execute(LOG_POLLS, 670, 500)
        result = self.soak_result(600)
        self.assertEqual(result["polls"], 670)
        self.assertEqual(result["wrong"], [])
        self.assertGreater(result["entries"], 0)
        self.assert_page_still_answers()


class EventBurst(SoakCase):
    FILES = 5100

    def test_ten_thousand_watch_events_in_a_burst(self):
        # Files moved inside a watched folder by another hand: every one is
        # a pair of rename events to the page.
        self.assertIsInstance(self.session.execute_async(EVENT_COUNTER, "quorvane://watch"), str)
        moved = self.launch_folder / "moved"
        moved.mkdir()
        self.value("start_watch_folder", {"folder": str(self.launch_folder)})
        for i in range(self.FILES):
            os.rename(self.launch_folder / f"note-{i:05}.txt", moved / f"note-{i:05}.txt")
        counted = wait_until(lambda: not alive(self.app_pid) or self.session.execute(
            "return (window.__counted['quorvane://watch'] || 0) >= 10000;"), 300, 0.5)
        self.assertTrue(alive(self.app_pid), "the program died under the events")
        self.assertTrue(counted, f"events reached the page: {self.session.execute('return window.__counted;')}")
        self.assert_page_still_answers()
