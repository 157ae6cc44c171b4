"""What the watched folder's end-to-end tests share: a program started with the watch saved as a user leaves
it (watch on, the Inbox, auto-execute on), photos made in a staging folder and dropped whole into the Inbox,
and a probe in the page that counts its calls, their replies and every toast title that ever appears."""

import os
import threading

from harness import wait_until
from page_driver import FIND_JS, PageTestCase, wait_for, write_jpeg_with_exif
from user_input import KEY_ENTER, press
from webdriver import ELEMENT_KEY, WebDriverError

SWITCH = 'input[role=switch][aria-label="{}"]'

# Counts the page's calls and replies by command name, and every toast title that ever appears; notes when the
# page last started a quick organize and when it last heard of a change of the watched folder.
PROBE_JS = """
const handler = window.webkit.messageHandlers.ordanex;
// Held from the page: an object nothing holds may be collected and handed anew without the wrapper below.
window.__heldHandler = handler;
if (!window.__probe) {
  const post = handler.postMessage.bind(handler);
  window.__probe = {calls: {}, replies: {}, toasts: [], lastLookAt: null, lastChangeAt: null};
  handler.postMessage = (message) => {
    const probe = window.__probe;
    probe.calls[message.cmd] = (probe.calls[message.cmd] || 0) + 1;
    if (message.cmd === 'quick_organize_folders') probe.lastLookAt = performance.now();
    const count = () => { probe.replies[message.cmd] = (probe.replies[message.cmd] || 0) + 1; };
    const sent = post(message);
    sent.then(count, count);
    return sent;
  };
  // When the page last heard of a change of the watched folder, or of the watch taken over.
  const deliver = window.__ordanexEvent;
  window.__ordanexEvent = (name, payload) => {
    if (name === 'quorvane://watch' || name === 'quorvane://watch-taken') window.__probe.lastChangeAt = performance.now();
    if (deliver) deliver(name, payload);
  };
  new MutationObserver((records) => records.forEach(r => r.addedNodes.forEach(n => {
    if (n.nodeType !== 1) return;
    (n.matches('.toast-title') ? [n] : [...n.querySelectorAll('.toast-title')]).forEach(t => window.__probe.toasts.push(t.textContent));
  }))).observe(document.body, {childList: true, subtree: true});
}
"""

# What holds the focus: its text and the accessible name of the open dialog it lies in (None outside one).
FOCUS_JS = """
const el = document.activeElement;
const dialog = document.querySelector('[role=dialog][aria-modal=true]');
const title = dialog && document.getElementById(dialog.getAttribute('aria-labelledby'));
return {label: el && el !== document.body ? el.textContent.trim() : null,
        dialog: dialog && el && dialog.contains(el) && title ? title.textContent : null};
"""

TILE_JS = """
const tile = [...document.querySelectorAll('.stat-label')].find(e => e.textContent.trim() === arguments[0]);
return tile ? tile.parentElement.querySelector('.stat-value').textContent : null;
"""


def log_text(home):
    """The program's log files below `home`, as one text."""
    logs = home / ".local" / "state" / "com.vindrel.ordanex" / "logs"
    return "".join(p.read_text(errors="replace") for p in logs.glob("*")) if logs.exists() else ""


def inotify_watched_inodes(pid):
    """The inodes that the inotify instances of process `pid` watch."""
    inodes = set()
    fd_dir = f"/proc/{pid}/fd"
    for fd in os.listdir(fd_dir):
        try:
            if os.readlink(os.path.join(fd_dir, fd)) != "anon_inode:inotify":
                continue
            with open(f"/proc/{pid}/fdinfo/{fd}") as f:
                for line in f:
                    if line.startswith("inotify wd:"):
                        fields = dict(part.split(":", 1) for part in line.split()[1:])
                        inodes.add(int(fields["ino"], 16))
        except OSError:
            continue
    return inodes


class WatchedFolderCase(PageTestCase):
    """A program whose settings watch the Inbox (in its home), with photos to drop into it."""

    def setUp(self):
        super().setUp()
        self.inbox = self.home / "Inbox"
        self.inbox.mkdir()
        self.staging = self.home / "staging"
        self.staging.mkdir()
        self.dropped = 0

    def start_with_stored_watch(self, **more):
        """Saves watch on, the Inbox and auto-execute (and `more` settings), as a user leaves them, and starts
        the program again."""
        self.wait_css("[data-testid=folder-row]")
        settings = self.value("get_settings")
        settings.update({"watchFolder": str(self.inbox), "watchEnabled": True, "watchAutoExecute": True,
                         "watchAutoAnalyze": False, **more})
        self.value("save_settings", {"settings": settings})
        self.restart()
        self.wait_css("[data-testid=folder-row]")
        self.js(PROBE_JS)

    def make_photos(self, count, tag):
        """Writes `count` photos into the staging folder; returns their names."""
        names = []
        for i in range(count):
            name = f"{tag}-{i:04}.jpg"
            write_jpeg_with_exif(self.staging / name, color=(0x102030FF + 0x10101 * i) & 0xFFFFFFFF)
            names.append(name)
        return names

    def drop(self, names):
        """Moves photos from the staging folder into the watched folder, each arriving whole."""
        for name in names:
            os.rename(self.staging / name, self.inbox / name)

    def organized_names(self):
        organized = self.inbox / "Organized"
        return sorted(p.name for p in organized.rglob("*") if p.is_file()) if organized.exists() else []

    def loose(self):
        return sorted(p.name for p in self.inbox.iterdir() if p.is_file())

    def probe(self):
        return self.js("return window.__probe;")

    def quick_calls(self):
        probe = self.probe()
        return probe["calls"].get("quick_organize_folders", 0), probe["replies"].get("quick_organize_folders", 0)

    def wait_all_settled(self, timeout=120):
        """Waits until every quick organize the page started has answered and every change of the watched folder
        the page heard of has been looked at since: a look began after it. Nothing is then due (the page holds
        nothing back in the cases that call this), whatever the machine's load."""
        def settled():
            probe = self.probe()
            calls, replies = probe["calls"].get("quick_organize_folders", 0), probe["replies"].get("quick_organize_folders", 0)
            change, look = probe["lastChangeAt"], probe["lastLookAt"]
            return calls == replies and (change is None or (look is not None and look > change))

        self.assertTrue(wait_until(settled, timeout, 0.1), f"the watch did not come to rest: {self.probe()}")

    def sessions(self):
        return self.value("list_sessions")

    def logs(self, level):
        return self.value("get_logs", {"minLevel": level, "limit": 1000, "afterId": 0})

    def start_watching(self, **more):
        """start_with_stored_watch, then waits until the folder is watched and records the page's events."""
        self.start_with_stored_watch(**more)
        self.assertTrue(wait_for(lambda: self.value("get_app_info")["watchFolder"] == str(self.inbox)))
        self.record_events()

    def focused(self):
        return self.js(FOCUS_JS)

    def tile(self, label):
        return self.js(TILE_JS, label)

    def heading(self):
        return self.js("return document.querySelector('.main-header h1').textContent;")

    def watch_events(self):
        return len(self.recorded("quorvane://watch"))

    def assert_no_failure_toasts(self):
        failed = [t for t in self.probe()["toasts"] if "failed" in t.lower() or t.startswith("Failed")]
        self.assertEqual(failed, [], self.probe()["toasts"])

    def press_button(self, text, css="button", timeout=30):
        """Clicks the enabled element matching `css` whose text is `text` with WebDriver's Element Click:
        the pointer moves onto it and presses, as a user's mouse does. An element drawn anew between
        finding and clicking it is found again."""
        def pressed():
            element = self.js(FIND_JS, css, text, True)
            if not element or self.js("return arguments[0].disabled;", element):
                return False
            try:
                self.session.click(element[ELEMENT_KEY])
            except WebDriverError as failure:
                self.last_click_failure = failure
                return False
            return True

        self.last_click_failure = None
        self.assertTrue(wait_until(pressed, timeout, 0.1),
                        f"could not press {css} {text!r}: {self.last_click_failure or 'none enabled'}")

    def run_deorganize_dialog_with_keys(self):
        """The deorganize dialog is open: Enter runs it, and Enter on the report's Done closes the report."""
        self.assertTrue(wait_for(lambda: self.focused()["label"] == "Deorganize Now", 30), self.focused())
        press(self.session, KEY_ENTER)
        self.wait_text("Deorganize Report", 120)
        self.assertTrue(wait_for(lambda: self.focused()["label"] == "Done", 30), self.focused())
        press(self.session, KEY_ENTER)
        self.wait_no_text("Deorganize Report")


PHOTOS = [f"photo-{i:02}.jpg" for i in range(50)]
NOTES = ["alpha.txt", "bravo.txt", "charlie.txt"]
NESTED_NOTE = "Nested/deeper/nested.txt"


def make_notes_folder(folder):
    """The user's own launch folder: three notes and one nested two folders down."""
    for name in NOTES:
        (folder / name).write_text(name[:-4] + "\n")
    (folder / NESTED_NOTE).parent.mkdir(parents=True)
    (folder / NESTED_NOTE).write_text("nested\n")


LEFT_OUT = "keep.jpg"


class LeavesOneOutCase(WatchedFolderCase):
    """The launch folder is the watched folder; it holds fifty photos and keep.jpg, which the user leaves out of
    a run of the folder."""

    def make_launch_folder(self, folder):
        for i, name in enumerate(PHOTOS + [LEFT_OUT]):
            write_jpeg_with_exif(folder / name, color=0x80402000 + 0x030507 * i + 0xFF)

    def setUp(self):
        super().setUp()
        self.inbox = self.launch_folder

    def run_leaving_one_out(self, operation, dropped=None):
        """Starts watching, analyzes the folder, leaves keep.jpg out and runs; `dropped` photos arrive while the
        run moves files. Returns whether they arrived before the run's reply."""
        self.start_watching(operation=operation)
        return self.analyze_and_run_leaving_one_out(dropped)

    def analyze_and_run_leaving_one_out(self, dropped=None):
        """run_leaving_one_out on a program that already watches."""
        self.press_button("Analyze folders")
        self.wait_text("Analysis summary", 120)
        self.wait_css(".plan-table tbody tr[data-index]", count=len(PHOTOS) + 1)
        self.session.click(self.session.find(f'input[aria-label="Include {LEFT_OUT}"]'))
        self.assertTrue(wait_for(lambda: self.js(
            f"return document.querySelector('input[aria-label=\"Include {LEFT_OUT}\"]').closest('tr').classList.contains('excluded');")))
        self.press_button("Run organization")
        self.wait_text("Confirm organization")
        arrived = {}
        if dropped:
            def drop_while_moving():
                organized = self.inbox / "Organized"
                wait_until(lambda: organized.exists() and any(p.is_file() for p in organized.rglob("*")), 120, 0.001)
                self.drop(dropped)
                arrived["during"] = self.probe()["replies"].get("apply_plan", 0) == 0

            dropper = threading.Thread(target=drop_while_moving)
            dropper.start()
        self.press_button("Yes, run")
        if dropped:
            dropper.join()
            print(f"photo dropped while the run went on: {arrived['during']}")
        self.wait_text("Organization result", 120)
        self.wait_toast("Organization complete", 60)
        return arrived.get("during")

    def assert_result_card_kept(self):
        self.assertIn("Organization result", self.body_text())
        self.assertEqual(self.tile("Organized"), str(len(PHOTOS)))
        self.assertNotIn("Run organization", self.body_text())
