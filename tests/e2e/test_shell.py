"""The window shell end to end: the page under its policy, the bridge, the
shell's page commands, navigation, and quitting during a long operation."""

import json
import os
import signal
import subprocess

import tray_menu
import x11_window
from harness import AppTestCase, alive, wait_until

EVENT_RECORDER = """
const [name, done] = arguments;
window.__recorded = window.__recorded || [];
if (!window.__recorderInstalled) {
  // Records every event the shell hands to the page, also after the page
  // installs its own dispatcher again.
  window.__recorderInstalled = true;
  let inner = window.__ordanexEvent;
  const recorder = (event, payload) => {
    window.__recorded.push({event, payload});
    if (inner) inner(event, payload);
  };
  Object.defineProperty(window, '__ordanexEvent', {configurable: true, get: () => recorder, set: v => { inner = v; }});
}
window.webkit.messageHandlers.ordanex.postMessage({cmd: "plugin:event|listen", args: {event: name, handler: 1}})
  .then(done, e => done(String(e)));
"""


class PageAndBridge(AppTestCase):
    def test_page_runs_its_bundle_under_the_policy(self):
        self.assertEqual(self.session.title(), "Ordanex")
        self.assertTrue(self.session.url().startswith("ordanex://localhost/"))
        checks = self.session.execute_async("""
          const done = arguments[0];
          const inline = document.createElement('script');
          inline.textContent = 'window.__inlineRan = true;';
          document.head.appendChild(inline);
          let evalRan = false;
          try { evalRan = eval('true'); } catch (e) {}
          fetch('/index.html').then(r => done({
            inlineRan: window.__inlineRan === true,
            evalRan,
            bundleRan: typeof window.__ordanexEvent === 'function',
            policy: r.headers.get('content-security-policy'),
            nosniff: r.headers.get('x-content-type-options'),
            secure: window.isSecureContext,
          }), e => done({error: String(e)}));
        """)
        self.assertFalse(checks["inlineRan"], "an injected inline script ran")
        self.assertFalse(checks["evalRan"], "eval ran")
        self.assertTrue(checks["bundleRan"], f"the page's own script did not run: {checks}")
        self.assertTrue(checks["secure"])
        self.assertEqual(checks["nosniff"], "nosniff")
        self.assertRegex(checks["policy"],
                         r"^default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
                         r"script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+$")

    def test_launch_folder_and_version_reach_the_page(self):
        info = self.value("get_app_info")
        self.assertEqual(info["version"], "1.0.0")
        self.assertEqual(info["launchFolder"], str(self.launch_folder))

    def test_commands_answer_with_replies_core_errors_and_shell_texts(self):
        self.assertEqual(self.value("get_categories")[0]["id"], "images")

        core_error = self.call("get_plan_tree")
        self.assertFalse(core_error["ok"])
        self.assertEqual(core_error["error"]["code"], "NO_ACTIVE_PLAN", core_error)
        self.assertEqual(list(core_error["error"]), ["code", "details", "hint", "message"])

        unknown = self.call("no_such_command")
        self.assertEqual(unknown, {"ok": False, "error": "Command no_such_command not found"})
        near_miss = self.call("Get_App_Info")
        self.assertEqual(near_miss, {"ok": False, "error": "Command Get_App_Info not found"})

    def test_shell_page_commands_follow_the_access_table(self):
        before = self.session.window_rect()
        minimize = self.call("plugin:window|minimize")
        self.assertFalse(minimize["ok"])
        self.assertIsInstance(minimize["error"], str, "a shell refusal is a text, not a core error object")
        for refused in ("plugin:window|set_size", "plugin:window|close", "plugin:opener|open_path",
                        "plugin:shell|execute"):
            self.assertFalse(self.call(refused, {"path": "/etc/passwd"})["ok"], refused)
        self.assertEqual(self.session.window_rect(), before, "a refused command never reaches the window")
        self.assertIsNotNone(self.session.url(), "the window is still open")

        dark_media = "return matchMedia('(prefers-color-scheme: dark)').matches;"
        self.assertFalse(self.session.execute(dark_media), "the window starts light")
        self.assertEqual(self.call("plugin:window|set_theme", {"theme": "dark"}), {"ok": True, "value": None})
        self.assertTrue(wait_until(lambda: self.session.execute(dark_media), 30), "the native theme turned dark")
        self.assertEqual(self.call("plugin:window|set_theme", {"theme": None}), {"ok": True, "value": None})
        self.assertTrue(wait_until(lambda: not self.session.execute(dark_media), 30))
        self.assertFalse(self.call("plugin:window|set_theme", {"theme": "purple"})["ok"])

    def test_folder_dialog_answers_null_when_dismissed(self):
        self.session.execute("""
          window.webkit.messageHandlers.ordanex.postMessage({cmd: 'plugin:dialog|open',
              args: {options: {directory: true, multiple: false, title: 'Pick a test folder'}}})
            .then(r => { window.__dialogReply = r; });
        """)
        asked = wait_until(lambda: x11_window.request_close(self.app_pid, "Pick a test folder"), 30, 0.1)
        self.assertEqual(asked, 1, "the folder dialog did not open")
        reply = wait_until(lambda: self.session.execute("return window.__dialogReply || null;"), 30)
        self.assertEqual(json.loads(reply), {"ok": True, "value": None})

    def test_dropped_folders_reach_the_page_as_paths(self):
        for event in ("quorvane://drag-enter", "quorvane://drag-over", "quorvane://drag-leave",
                      "quorvane://drag-drop"):
            self.session.execute_async(EVENT_RECORDER, event)
        dropped = [self.launch_folder, self.home / "Other Folder é"]
        dropped[1].mkdir()
        # The source window sits at the screen's top left corner, beside the
        # program's window, not under it.
        self.session.cmd("POST", "/window/rect", {"x": 300, "y": 20})
        rect = self.session.window_rect()
        self.assertGreaterEqual(rect["x"], 200, rect)
        source = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "drag_source.py"),
             str(rect["x"] + rect["width"] // 2), str(rect["y"] + rect["height"] // 2)] + [str(p) for p in dropped],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: source.poll() is None and source.kill())
        self.assertEqual(source.stdout.readline().strip(), "holding")
        entered = wait_until(lambda: self.session.execute(
            "return (window.__recorded || []).some(e => e.event === 'quorvane://drag-enter');"), 20, 0.1)
        self.assertTrue(entered, "the drag did not enter the window")
        source.stdin.write("release\n")
        source.stdin.flush()
        self.assertEqual(source.stdout.readline().strip(), "dropped")
        source.wait(10)
        events = wait_until(lambda: [e for e in self.session.execute("return window.__recorded || [];")
                                     if e["event"] == "quorvane://drag-drop"] and
                            self.session.execute("return window.__recorded;"), 10)
        self.assertTrue(events, f"no drop reached the page: {self.session.execute('return window.__recorded;')}")
        names = [e["event"] for e in events]
        self.assertEqual(names[0], "quorvane://drag-enter")
        self.assertEqual(names[-1], "quorvane://drag-drop")
        self.assertNotIn("quorvane://drag-leave", names, "a drop is not a leave")
        drop = events[-1]["payload"]
        self.assertEqual(drop["paths"], [str(p) for p in dropped])
        self.assertEqual(set(drop["position"]), {"x", "y"})
        self.assertEqual(events[0]["payload"]["paths"], drop["paths"])
        self.assertTrue(self.session.url().startswith("ordanex://localhost/"), "the drop did not load anything")

    def test_events_reach_listening_page(self):
        listener = self.session.execute_async(EVENT_RECORDER, "quorvane://progress")
        listener_id = json.loads(listener)["value"]
        self.assertIsInstance(listener_id, int)
        self.value("analyze_folders", {"roots": [str(self.launch_folder)]})
        recorded = wait_until(lambda: self.session.execute(
            "return (window.__recorded || []).filter(e => e.event === 'quorvane://progress');"), 10)
        self.assertTrue(recorded, f"no progress event reached the page; listener {listener},"
                                  f" recorded {self.session.execute('return window.__recorded;')}")
        self.assertIn("phase", recorded[0]["payload"])
        self.assertTrue(any(e["payload"]["phase"] == "done" for e in recorded), recorded)

    def test_navigation_stays_in_the_application(self):
        start = self.session.url()
        opened = self.session.execute("""
          const popup = window.open('https://example.com/', '_blank');
          location.href = 'https://example.com/';
          return popup === null;
        """)
        self.assertTrue(opened, "window.open gave a window")
        for target in ("file:///etc/passwd", "data:text/html,<p>x</p>", "ordanex://localhost.example/"):
            self.session.execute("location.href = arguments[0];", target)
        # The view would have left the page by now; it is still on it and its
        # bridge still answers.
        self.assertIsInstance(self.value("plugin:event|listen", {"event": "x", "handler": 1}), int)
        self.assertEqual(self.session.url(), start)


class QuitDuringLongOperation(AppTestCase):
    FILES = 4000

    def make_launch_folder(self, folder):
        for i in range(self.FILES):
            (folder / f"note-{i:05}.txt").write_text(f"note {i}\n")

    def quit_while_applying(self, quit):
        self.value("analyze_folders", {"roots": [str(self.launch_folder)]})
        self.session.execute_async(EVENT_RECORDER, "quorvane://progress")
        # The apply runs on the worker; its reply comes only when it ends.
        self.session.execute("""
          window.webkit.messageHandlers.ordanex.postMessage({cmd: 'apply_plan', args: {}})
            .then(r => { window.__applyReply = r; });
        """)
        started = wait_until(lambda: self.session.execute(
            "return (window.__recorded || []).some(e => e.payload.phase === 'execute');"), 30, 0.01)
        self.assertTrue(started, "the apply never reported progress")
        # The driver would kill a program still running when its session
        # ends, so the program must end by itself first.
        quit()
        self.assertTrue(wait_until(lambda: not alive(self.app_pid), 60), "the program did not end")

        journals = list(self.sessions_dir.glob("*.json"))
        self.assertEqual(len(journals), 1, "one journal for the interrupted run")
        journal = json.loads(journals[0].read_text())
        names = [p.name for p in self.launch_folder.rglob("note-*.txt")]
        self.assertEqual(len(names), self.FILES, "no file lost or doubled")
        self.assertEqual(len(set(names)), self.FILES)
        moved = [p for p in self.launch_folder.rglob("note-*.txt") if p.parent != self.launch_folder]
        self.assertGreater(len(moved), 0, "the run had started moving files")
        self.assertLess(len(moved), self.FILES, "the run was cut short")
        self.assertEqual(sorted(e["destinationPath"] for e in journal["entries"]), sorted(str(p) for p in moved),
                         "every moved file is in the journal")

    def test_quit_while_applying_leaves_a_journal_of_every_moved_file(self):
        # The tray's "Quit" and the desktop session's end take this path.
        self.quit_while_applying(lambda: os.kill(self.app_pid, signal.SIGTERM))

    def test_closing_the_window_while_applying_leaves_a_journal_of_every_moved_file(self):
        self.quit_while_applying(lambda: self.assertEqual(x11_window.request_close(self.app_pid, "Ordanex"), 1))


class CloseToTray(AppTestCase):
    def test_close_with_minimize_to_tray_keeps_the_program_running(self):
        settings = self.value("get_settings")
        settings["minimizeToTray"] = True
        self.value("save_settings", {"settings": settings})
        self.assertEqual(x11_window.request_close(self.app_pid, "Ordanex"), 1)
        # No tray host runs under the tests: the window is iconified rather
        # than hidden, so it can come back; the program goes on.
        self.assertIsInstance(self.value("plugin:event|listen", {"event": "x", "handler": 1}), int)
        self.assertTrue(alive(self.app_pid))

    def test_close_without_minimize_to_tray_ends_the_program(self):
        self.assertEqual(x11_window.request_close(self.app_pid, "Ordanex"), 1)
        self.assertTrue(wait_until(lambda: not alive(self.app_pid), 30), "the program did not end")


class WindowAndClipboard(AppTestCase):
    def test_window_opens_at_its_size_and_keeps_its_minimum(self):
        rect = self.session.window_rect()
        self.assertEqual((rect["width"], rect["height"]), (1320, 860), rect)
        self.session.cmd("POST", "/window/rect", {"width": 600, "height": 400})
        smaller = wait_until(lambda: self.session.window_rect(), 5)
        self.assertGreaterEqual(smaller["width"], 1040, smaller)
        self.assertGreaterEqual(smaller["height"], 680, smaller)

    def test_page_writes_text_to_the_clipboard(self):
        # A click is the user gesture the clipboard asks for.
        self.session.execute("""
          const button = document.createElement('button');
          button.id = 'copy-probe';
          button.textContent = 'copy';
          button.style.cssText = 'position:fixed;left:10px;top:10px;z-index:99999';
          button.addEventListener('click', () => {
            navigator.clipboard.writeText('/home/user/Ordanex copy ä')
              .then(() => navigator.clipboard.readText())
              .then(text => { window.__copied = text; }, e => { window.__copied = 'failed: ' + e; });
          });
          document.body.appendChild(button);
        """)
        self.session.click(self.session.find("#copy-probe"))
        copied = wait_until(lambda: self.session.execute("return window.__copied || null;"), 30)
        self.assertEqual(copied, "/home/user/Ordanex copy ä")


class TrayMenu(AppTestCase):
    def test_quick_organize_sends_the_launch_folder_and_quit_ends_the_program(self):
        self.session.execute_async(EVENT_RECORDER, "quorvane://tray-organize")
        self.assertTrue(tray_menu.click(self.app_pid, "Quick organize"), "no tray menu on the session bus")
        recorded = wait_until(lambda: self.session.execute(
            "return (window.__recorded || []).filter(e => e.event === 'quorvane://tray-organize');"), 10)
        self.assertTrue(recorded, "the tray's quick organize sent nothing")
        self.assertEqual(recorded[0]["payload"], {"autoExecute": True, "folder": str(self.launch_folder)})

        # A stored quick folder wins, used as stored (an empty text too).
        for stored in ("/srv/inbox ", ""):
            settings = self.value("get_settings")
            settings["trayQuickFolder"] = stored
            self.value("save_settings", {"settings": settings})
            self.assertTrue(tray_menu.click(self.app_pid, "Quick organize"))
            latest = wait_until(lambda: [e["payload"]["folder"] for e in self.session.execute(
                "return window.__recorded;") if e["event"] == "quorvane://tray-organize"][-1:] == [stored], 10)
            self.assertTrue(latest, f"the tray did not send {stored!r}")

        self.assertTrue(tray_menu.click(self.app_pid, "Quit"))
        self.assertTrue(wait_until(lambda: not alive(self.app_pid), 30), "Quit did not end the program")
