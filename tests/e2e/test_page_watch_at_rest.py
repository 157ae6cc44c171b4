"""The watch comes to rest, on the real program with the watch saved as a user leaves it (watch on, auto-execute
on, move), driven with real clicks and keys:
- the watched folder is the home folder, which holds the program's settings, data, state and log folders and the
  page engine's caches: one photo arriving gives one look, and then the folder stays quiet, although the look's
  run writes its journal and log lines below it;
- changes in the watched Inbox that leave nothing to organize (the organized photo deleted, another renamed below
  Organized, another moved out) each give a look that says nothing: no toast, nothing logged above INFO;
- a second process started on the watched folder, as the file manager's entry starts it, leaves the watch to the
  first: it watches nothing, and the file the user leaves out of the first window's run stays where it is;
- a watched folder named through a symbolic link is watched where it leads: the user's run of the real folder is
  followed by no look and leaves the excluded file, and a photo that arrives through the link is organized with
  the folder listed once."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

from harness import wait_until
from page_driver import wait_for
from watch_page import LEFT_OUT, PHOTOS, LeavesOneOutCase, WatchedFolderCase, inotify_watched_inodes, log_text

QUIET_SECONDS = 30


class AtRest(WatchedFolderCase):
    def assert_nothing_above_info(self):
        self.assertEqual(self.logs("WARN"), [])
        self.assert_no_failure_toasts()
        # The Logs tab, opened as a user does, has no badge and lists no line above INFO.
        self.assertEqual(self.js("return document.querySelectorAll('[data-testid=logs-badge]').length;"), 0)
        self.press_button("Logs", "button.tab-button")
        self.wait_css(".log-level")
        levels = set(self.js("return [...document.querySelectorAll('.log-level')].map(e => e.textContent);"))
        self.assertEqual(levels - {"TRACE", "DEBUG", "INFO"}, set(), levels)

    def stays_quiet(self, calls):
        """Nothing more is looked at for QUIET_SECONDS: the one place a fixed window is the check."""
        deadline = time.monotonic() + QUIET_SECONDS
        while time.monotonic() < deadline:
            self.assertEqual(self.quick_calls(), calls, f"a look followed: {self.probe()}")
            time.sleep(0.5)


class HomeHoldsTheProgramsFolders(AtRest):
    """The home folder itself is watched; the photos come from outside it, and the driver logs outside it."""

    def setUp(self):
        self.outside = Path(tempfile.mkdtemp(prefix="ordanex-outside-"))
        self.addCleanup(shutil.rmtree, self.outside, True)
        super().setUp()
        shutil.rmtree(self.staging)
        self.staging = self.outside
        self.inbox = self.home

    def driver_log_path(self):
        return self.outside / "driver.log"

    def test_one_photo_gives_one_look_and_then_quiet(self):
        self.start_watching()
        photo = self.make_photos(1, "home")
        self.drop(photo)
        self.assertTrue(wait_for(lambda: self.quick_calls() == (1, 1), 120), self.probe())
        self.wait_toast("Quick organize complete")
        self.assertIn(photo[0], self.organized_names())
        self.stays_quiet((1, 1))
        self.assertEqual(len(self.sessions()), 1, self.sessions())
        self.assert_nothing_above_info()
        self.screenshot("watch-home-at-rest")


class NothingLeftToOrganize(AtRest):
    def test_changes_that_leave_nothing_to_organize_say_nothing(self):
        self.start_watching()
        photos = self.make_photos(3, "inbox")
        self.drop(photos)
        self.assertTrue(wait_for(lambda: self.organized_names() == photos, 120), f"loose {self.loose()}")
        self.wait_toast("Quick organize complete")
        self.assertTrue(wait_for(lambda: self.quick_calls() == (1, 1), 60), self.probe())
        self.dismiss_toasts()
        organized = {p.name: p for p in (self.inbox / "Organized").rglob("*.jpg")}
        elsewhere = self.home / "elsewhere"
        elsewhere.mkdir()
        changes = [
            ("the organized photo deleted", lambda: organized[photos[0]].unlink()),
            ("a photo renamed below Organized", lambda: organized[photos[1]].rename(organized[photos[1]].with_name("renamed.jpg"))),
            ("a photo moved out of the folder", lambda: organized[photos[2]].rename(elsewhere / photos[2])),
        ]
        for looks, (what, change) in enumerate(changes, start=2):
            seen = self.watch_events()
            change()
            self.assertTrue(wait_for(lambda: self.watch_events() > seen, 60), f"{what}: no watch event")
            self.assertTrue(wait_for(lambda: self.quick_calls() == (looks, looks), 60), f"{what}: {self.probe()}")
            self.settle()
            self.assertEqual(self.toasts(), [], what)
        self.assertEqual(self.logs("ERROR"), [])
        self.assertEqual([s["fileCount"] for s in self.sessions()], [3])
        self.assert_nothing_above_info()
        self.screenshot("watch-nothing-left")


class SecondProcess(LeavesOneOutCase):
    """The first window watches the launch folder; a second process is started on it from outside the driver."""

    def start_second_process(self):
        output = open(self.home.parent / f"{self.home.name}-second.log", "wb")
        self.addCleanup(output.close)
        self.addCleanup(os.unlink, output.name)
        second = subprocess.Popen([self._app_binary(), str(self.inbox)], env=self.env, stdout=output, stderr=subprocess.STDOUT)

        def stop():
            if second.poll() is None:
                second.send_signal(signal.SIGTERM)
                try:
                    second.wait(30)
                except subprocess.TimeoutExpired:
                    second.kill()
                    second.wait()

        self.addCleanup(stop)
        return second

    def test_a_second_process_leaves_the_watch_to_the_first(self):
        self.start_watching()
        inbox_inode = os.stat(self.inbox).st_ino
        second = self.start_second_process()

        # The second process has either left the watch to the first (it says so in the log) or watches too.
        def settled():
            if second.poll() is not None:
                return "ended"
            if inbox_inode in inotify_watched_inodes(second.pid):
                return "watches"
            return "left" if "the watch runs in another window" in log_text(self.home) else None

        second_watch = wait_until(settled, 120, 0.1)
        self.assertIn(second_watch, ("left", "watches"))
        self.assertIn(inbox_inode, inotify_watched_inodes(self.app_pid))

        self.analyze_and_run_leaving_one_out()
        self.assertEqual(self.loose(), [LEFT_OUT])
        # Nothing acts on the run's moves: the excluded file stays, and no second session appears.
        deadline = time.monotonic() + QUIET_SECONDS
        while time.monotonic() < deadline:
            self.assertEqual(self.loose(), [LEFT_OUT])
            time.sleep(0.5)
        self.assertEqual([s["fileCount"] for s in self.sessions()], [len(PHOTOS)])
        self.assertEqual(self.quick_calls(), (0, 0))
        self.assert_no_failure_toasts()
        self.assertIsNone(second.poll(), "the second process ended")
        self.assertEqual(second_watch, "left")
        self.assertNotIn(inbox_inode, inotify_watched_inodes(second.pid))
        self.screenshot("watch-second-process")


class WatchedThroughALink(LeavesOneOutCase):
    """The watch folder is saved as a link to the launch folder; the user works on the launch folder itself."""

    def test_a_folder_named_through_a_link_behaves_as_the_folder(self):
        link = self.home / "Pictures"
        link.symlink_to(self.launch_folder)
        self.start_with_stored_watch(operation="move", watchFolder=str(link))
        self.assertTrue(wait_for(lambda: self.value("get_app_info")["watchFolder"] in (str(link), str(self.launch_folder))),
                        self.value("get_app_info"))
        self.record_events()

        self.analyze_and_run_leaving_one_out()
        self.assertEqual(self.recorded("quorvane://watch"), [])
        self.assertEqual(self.quick_calls(), (0, 0))
        self.assertEqual(self.organized_names(), sorted(PHOTOS))
        self.assertEqual(self.loose(), [LEFT_OUT])
        self.assert_result_card_kept()

        # A photo that arrives through the link is organized, and the folder is listed once.
        photo = self.make_photos(1, "linked")
        os.rename(self.staging / photo[0], link / photo[0])
        self.assertTrue(wait_for(lambda: photo[0] in self.organized_names(), 120), f"loose {self.loose()}")
        self.assertTrue(wait_for(lambda: self.quick_calls() == (1, 1), 60), self.probe())
        self.press_button("Organize", "button.tab-button")
        self.wait_css("[data-testid=folder-row]")
        rows = self.js("return [...document.querySelectorAll('[data-testid=folder-row]')].map(r => r.textContent);")
        self.assertEqual(len(rows), 1, rows)
        self.assertIn(str(self.launch_folder), rows[0])
        self.assert_no_failure_toasts()
        self.screenshot("watch-through-a-link")
