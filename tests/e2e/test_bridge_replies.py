"""Answers to the page's calls when the page or the window goes away with calls in flight: the
program stays up, the new page gets the answers to its own calls, and closing ends cleanly."""

import webdriver
import x11_window
from harness import AppTestCase, alive, wait_until

# Starts a long analysis and a burst of quick calls, none of them awaited.
CALLS_IN_FLIGHT = """
const [root] = arguments;
const post = (c, a) => window.webkit.messageHandlers.ordanex.postMessage({cmd: c, args: a});
window.__inFlight = [post('analyze_folders', {roots: [root]})];
for (let i = 0; i < 60; i++) window.__inFlight.push(post(i % 2 ? 'get_categories' : 'get_settings', {}));
"""


class CallsInFlight(AppTestCase):
    FILES = 20000

    def make_launch_folder(self, folder):
        for d in range(40):
            sub = folder / f"dir{d:02}"
            sub.mkdir()
            for i in range(self.FILES // 40):
                (sub / f"file{i:03}.txt").write_text(f"{d} {i}")

    def new_page_loaded(self):
        try:
            return self.session.execute("return document.readyState === 'complete' && !window.__inFlight;")
        except webdriver.WebDriverError:  # the old page is going
            return False

    def program_output(self):
        self.driver_log.flush()
        return (self.home / "driver.log").read_text(errors="replace")

    def test_reload_with_calls_in_flight(self):
        self.session.execute(CALLS_IN_FLIGHT, str(self.launch_folder))
        self.session.execute("location.reload();")
        self.assertTrue(wait_until(self.new_page_loaded, 30, 0.1), "the page did not load again")
        self.wait_for_bridge()
        # The old page's analysis may still run; the new page can cancel it
        # and its own calls are answered, each once.
        self.value("cancel_operation")
        replies = self.session.execute_async("""
          const done = arguments[0];
          const post = (c, a) => window.webkit.messageHandlers.ordanex.postMessage({cmd: c, args: a});
          Promise.all(Array.from({length: 60}, () => post('get_app_info', {})))
            .then(all => done(all.map(text => JSON.parse(text).ok)), e => done(String(e)));
        """)
        self.assertEqual(replies, [True] * 60)
        self.assertTrue(alive(self.app_pid))

    def test_closing_the_window_with_calls_in_flight_ends_the_program(self):
        self.session.execute(CALLS_IN_FLIGHT, str(self.launch_folder))
        self.assertEqual(x11_window.request_close(self.app_pid, "Ordanex"), 1)
        self.assertTrue(wait_until(lambda: not alive(self.app_pid), 60), "the program did not end")
        output = self.program_output()
        for fault in ("AddressSanitizer", "runtime error", "pas panic", "CRITICAL", "Unhandled Promise Rejection"):
            self.assertNotIn(fault, output)


class LongReplies(AppTestCase):
    """A reply of thousands of items goes to the page as its head and parts, which give back the whole."""

    FILES = 3000

    def make_launch_folder(self, folder):
        for i in range(self.FILES):
            (folder / f"note {i:04} [\"x\"].txt").write_text(str(i))

    def test_a_long_reply_comes_in_parts_that_give_back_every_item(self):
        envelope = self.raw_call("analyze_folders", {"roots": [str(self.launch_folder)]})
        self.assertTrue(envelope.get("ok"), envelope)
        self.assertGreaterEqual(envelope["parts"], 2)
        self.assertEqual(envelope["value"]["plan"]["items"], [], "the head leaves the long list empty")
        items = []
        for index in range(envelope["parts"]):
            part = self.raw_call("plugin:reply|part", {"reply": envelope["reply"], "index": index})
            self.assertTrue(part.get("ok"), part)
            self.assertEqual(part["value"]["at"], ["plan", "items"])
            items.extend(part["value"]["items"])
        self.assertEqual(sorted(item["fileName"] for item in items),
                         [f"note {i:04} [\"x\"].txt" for i in range(self.FILES)])
        again = self.raw_call("plugin:reply|part", {"reply": envelope["reply"], "index": 0})
        self.assertEqual(again, {"ok": False, "error": "no such reply part"})


# Sends `count` plan edits at once and waits for every envelope; then asks for the parts of all of them at
# once, as pages busy with other work do. Gives for each reply whether it came whole: its parts, and the
# plan's items put together, by file name.
EDITS_AT_ONCE = """
const [count, done] = arguments;
const post = (cmd, args) => window.webkit.messageHandlers.ordanex.postMessage({cmd, args}).then(JSON.parse);
const whole = async (envelope) => {
  if (!envelope.ok) return {error: envelope.error};
  const parts = await Promise.all(Array.from({length: envelope.parts || 0},
                                             (_, index) => post('plugin:reply|part', {reply: envelope.reply, index})));
  const lost = parts.filter(p => !p.ok).map(p => p.error);
  const items = envelope.value.items.concat(...parts.filter(p => p.ok).map(p => p.value.items));
  return {parts: envelope.parts || 0, lost, names: new Set(items.map(i => i.fileName)).size};
};
Promise.all(Array.from({length: count}, (_, i) => post('set_items_included', {indices: [i], included: i % 2 === 0})))
  .then(envelopes => Promise.all(envelopes.map(whole)))
  .then(done, e => done(String(e)));
"""


class ManyRepliesInParts(AppTestCase):
    """Replies in parts that arrive together each keep their parts until the page asks for them."""

    FILES = 1000

    def make_launch_folder(self, folder):
        for i in range(self.FILES):
            (folder / f"entry {i:04}.txt").write_text(str(i))

    def test_forty_and_a_hundred_edits_answered_at_once_each_get_their_reply(self):
        self.assertTrue(self.call("analyze_folders", {"roots": [str(self.launch_folder)]}).get("ok"))
        self.session.set_timeouts(script_ms=300000)
        self.client.timeout = 360
        for count in (40, 100):
            with self.subTest(edits=count):
                replies = self.session.execute_async(EDITS_AT_ONCE, count)
                self.assertIsInstance(replies, list, replies)
                self.assertEqual(len(replies), count)
                self.assertTrue(all(r.get("parts", 0) >= 2 for r in replies), "every reply comes in parts")
                lost = [(i, r) for i, r in enumerate(replies) if r.get("lost") or "error" in r]
                self.assertEqual(lost, [], f"{len(lost)} of {count} replies lost a part")
                self.assertEqual({r["names"] for r in replies}, {self.FILES}, "every reply gives back the whole plan")
        self.assertTrue(alive(self.app_pid))
