"""The watch shared by the user's windows, on the real program with the watch saved as a user leaves it (watch on,
the Inbox, auto-execute on), each window a program of its own driven by its own WebKitWebDriver:
- two windows, the watching one closed: the remaining window takes the watch over and organizes the next photo;
- the watching window closed while the other's page is still loading (its page process held still): the watch is
  taken over then, and a photo that arrives before that page can act is organized once it can;
- a restart while the watch's own run copies a large file (the old process still finishing it): the new window
  watches as soon as the old one has ended, and organizes the next photo;
- the watch switched off, on and moved in the window that does not watch: each takes effect in the window that
  watches, none says anything failed; a theme saved afterwards in the watching window keeps the moved folder;
- the watch switched on in the window that does not watch while the other holds it: said as information;
- copy mode, three photos dropped one after the other, each once its predecessor's look and run are over: three
  copies, one of each, no "(2)", and every look runs on its own.

Which process watches is read from the system (the inodes its inotify instances watch), not from the program."""

import os
import signal
import threading
import time

import harness
import webdriver
from harness import alive, children_of, driver_ready, free_port, wait_until
from page_driver import read_json, wait_for, write_jpeg_with_exif
from watch_page import PROBE_JS, SWITCH, WatchedFolderCase, inotify_watched_inodes, log_text

# The large file's size: copying it, durably, takes the watch's run well over a second.
LARGE_BYTES = 1536 * 1024 * 1024


class OtherWindow:
    """Another window of the program on the same home: a program of its own, started by a WebKitWebDriver of its
    own, so that the test drives both."""

    def __init__(self, case):
        self.case = case
        self.port = free_port()
        self.log = open(case.home.parent / f"{case.home.name}-driver-{self.port}.log", "wb")
        self.driver = harness.subprocess.Popen([harness.DRIVER, f"--port={self.port}", "--host=127.0.0.1"],
                                               env=case.env, stdout=self.log, stderr=harness.subprocess.STDOUT)
        case.addCleanup(self.stop)
        self.client = webdriver.Client(self.port)
        self.session = None
        self.pid = None
        case.assertTrue(wait_until(lambda: driver_ready(self.driver, self.client), 20), "the second WebKitWebDriver did not start")

    def open(self):
        """Starts the program through this window's driver."""
        capabilities = {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": harness.APP, "args": ["--automation"] + self.case.launch_arguments()}}}
        self.session = webdriver.Session(self.client, capabilities)
        self.session.set_timeouts()
        self.pid = wait_until(lambda: (children_of(self.driver.pid) or [None])[0], 10)

    def stop(self):
        if self.session is not None:
            try:
                self.session.delete()
            except (OSError, webdriver.WebDriverError):
                pass
            self.session = None
            wait_until(lambda: not alive(self.pid), 60)
        if self.driver.poll() is None:
            self.driver.send_signal(signal.SIGTERM)
            try:
                self.driver.wait(10)
            except harness.subprocess.TimeoutExpired:
                self.driver.kill()
                self.driver.wait()
        self.log.close()
        if os.path.exists(self.log.name):
            os.unlink(self.log.name)


class Windows(WatchedFolderCase):
    """The test's own window (`self.session`) and others; `as_window` drives one of them with the test's helpers."""

    def open_window(self, other=None):
        other = other or OtherWindow(self)
        if other.session is None:
            other.open()
        self.as_window(other)
        self.wait_for_bridge()
        self.wait_css("[data-testid=folder-row]")
        self.js(PROBE_JS)
        return other

    def as_window(self, other):
        """From now on the test's helpers drive `other`."""
        self.session, self.app_pid = other.session, other.pid

    def watches(self, pid, folder):
        return os.stat(folder).st_ino in inotify_watched_inodes(pid)

    def wait_watches(self, pid, folder, timeout=30):
        self.assertTrue(wait_for(lambda: alive(pid) and self.watches(pid, folder), timeout),
                        f"process {pid} does not watch {folder}")

    def photo(self, tag):
        return self.make_photos(1, tag)[0]

    def click_switch(self, on):
        """Turns the Settings tab's watch switch on or off, as the user clicks it."""
        self.tab("settings")
        self.wait_text("Watch folder & integration")
        switch = SWITCH.format("Watch folder")
        self.assertTrue(wait_for(lambda: self.js("return document.querySelector(arguments[0]).checked;", switch) != on))
        self.click_css(switch)
        self.assertTrue(wait_for(lambda: self.value("get_settings")["watchEnabled"] == on))

    def error_logs(self):
        return [e for e in self.logs("ERROR")]

    def assert_said_nothing_failed(self):
        self.assert_no_failure_toasts()
        self.assertEqual(self.error_logs(), [])


class TwoWindows(Windows):
    def test_the_remaining_window_watches_once_the_watching_one_closes(self):
        self.start_watching()
        first_pid = self.app_pid
        first_session = self.session
        other = self.open_window()
        self.assertFalse(self.watches(other.pid, self.inbox), "two windows watch at once")
        self.assertTrue(self.watches(first_pid, self.inbox))

        # The watching window closes, as the user closes it.
        self.session = first_session
        self.app_pid = first_pid
        self.assertTrue(self.end_session(), "the first window did not end")
        ended = time.monotonic()
        self.as_window(other)
        self.wait_watches(other.pid, self.inbox)
        print(f"watched {time.monotonic() - ended:.2f} s after the first window ended")

        photo = self.photo("after-close")
        self.drop([photo])
        self.assertTrue(wait_for(lambda: photo in self.organized_names(), 60), f"loose {self.loose()}")
        self.assertEqual(self.loose(), [])
        self.wait_all_settled()
        self.assertEqual(self.probe()["toasts"].count("Quick organize complete"), 1, self.probe())
        self.assert_said_nothing_failed()
        self.screenshots("watch-taken-over-after-close")


def page_process_of(pid):
    """The page engine's web process that program `pid` started (it runs in a sandbox below it), or None."""
    for child in children_of(pid):
        try:
            with open(f"/proc/{child}/comm") as f:
                if f.read().strip().startswith("WebKitWebProces"):
                    return child
        except OSError:
            continue
        found = page_process_of(child)
        if found:
            return found
    return None


class TakenOverWhileThePageLoads(Windows):
    def test_a_photo_that_arrives_before_the_page_can_act_is_organized(self):
        self.start_watching()
        first = (self.session, self.app_pid)
        new_window = OtherWindow(self)
        # The new window's page process is held still from its start, so its page loads only when let go: it
        # can act on nothing meanwhile, however long that lasts.
        held = []

        def hold_the_page():
            program = wait_until(lambda: (children_of(new_window.driver.pid) or [None])[0], 60, 0.001)
            page = program and wait_until(lambda: page_process_of(program), 60, 0.001)
            if page:
                os.kill(page, signal.SIGSTOP)
                held.append(page)

        holder = threading.Thread(target=hold_the_page)
        holder.start()
        opener = threading.Thread(target=new_window.open)
        opener.start()
        holder.join()
        self.assertTrue(held, "the new window's page process was not found")
        self.addCleanup(lambda: alive(held[0]) and os.kill(held[0], signal.SIGCONT))
        program = (children_of(new_window.driver.pid) or [None])[0]

        # The watching window closes: the new one takes the watch over while its page is held.
        self.session, self.app_pid = first
        self.assertTrue(self.end_session(), "the first window did not end")
        self.wait_watches(program, self.inbox)
        photo = self.photo("while-loading")
        self.drop([photo])
        self.assertTrue(wait_for(lambda: "the watch taken over from another window" in log_text(self.home)),
                        "the takeover was not logged")
        self.assertEqual(self.loose(), [photo])

        os.kill(held[0], signal.SIGCONT)
        opener.join()
        self.open_window(new_window)
        self.assertTrue(wait_for(lambda: photo in self.organized_names(), 60),
                        f"loose {self.loose()}, organized {self.organized_names()}")
        self.wait_all_settled()
        self.assertEqual(self.loose(), [])
        self.assertEqual([s["fileCount"] for s in self.sessions()], [1])
        self.assert_said_nothing_failed()


class RestartDuringALargeCopy(Windows):
    def test_a_restart_while_the_watch_copies_a_large_file_watches_again(self):
        # The run reads the whole copy again to check it: the old process has its file to finish for a while.
        self.start_watching(operation="copy", verifyFullHash=True)
        large = self.staging / "large.jpg"
        write_jpeg_with_exif(large, color=0x0A0B0C0D)
        block = bytes(range(256)) * 4096
        with open(large, "ab") as f:
            for _ in range(LARGE_BYTES // len(block)):
                f.write(block)
        self.drop(["large.jpg"])
        old_pid = self.app_pid

        # The new start comes while the old process holds the watch and its run is under way: starting a program
        # takes longer than quitting one, so it is started first, and the old one quits while it copies.
        new_window = OtherWindow(self)
        new_window.open()
        organized = self.inbox / "Organized"

        def copying():
            calls, replies = self.quick_calls()
            return calls > replies and organized.exists()

        # The look reads the large file first; the sanitized program on a loaded machine takes minutes over it.
        self.assertTrue(wait_for(copying, 400),
                        f"the watch's run never began to copy the large file: {self.probe()}, "
                        f"{sorted(p.name for p in organized.rglob('*')) if organized.exists() else 'no Organized'}")
        self.assertFalse(self.watches(new_window.pid, self.inbox), "two windows watch at once")
        # The user quits (SIGTERM, as the session's end sends it) while the run copies the file.
        partial = [p.name for p in organized.rglob("*") if ".ordanex-partial-" in p.name]
        os.kill(old_pid, signal.SIGTERM)
        print(f"quit while copying, the copy on its way: {partial}")
        self.session = None
        other = self.open_window(new_window)
        self.assertTrue(wait_until(lambda: not alive(old_pid), 120), "the old process did not end")
        ended = time.monotonic()
        self.wait_watches(other.pid, self.inbox)
        print(f"watched {time.monotonic() - ended:.2f} s after the old process ended")

        photo = self.photo("after-restart")
        self.drop([photo])
        self.assertTrue(wait_for(lambda: photo in self.organized_names(), 60), f"organized {self.organized_names()}")
        self.wait_all_settled()
        self.assertEqual(self.organized_names().count(photo), 1)
        self.assertEqual(self.organized_names().count("large.jpg"), 1, "the large file was copied twice")
        self.assertEqual([n for n in self.organized_names() if "(2)" in n], [])
        self.assert_said_nothing_failed()


class ChangedInTheWindowThatDoesNotWatch(Windows):
    def test_watch_settings_take_effect_wherever_they_are_saved(self):
        self.start_watching()
        holder_pid = self.app_pid
        holder = (self.session, self.app_pid)
        other = self.open_window()
        self.assertFalse(self.watches(other.pid, self.inbox))

        # Turned on again there while the other window watches: information, not a failure.
        self.assertEqual(self.value("start_watch_folder", {"folder": str(self.inbox)}), "elsewhere")
        self.assertTrue(self.watches(holder_pid, self.inbox))
        self.assertFalse(self.watches(other.pid, self.inbox))

        # Off in the window that does not watch: the watching one stops, and a photo stays where it arrived.
        self.click_switch(False)
        self.assertTrue(wait_for(lambda: not self.watches(holder_pid, self.inbox)), "the other window still watches")
        self.assertFalse(self.watches(other.pid, self.inbox))
        waited = self.photo("while-off")
        self.drop([waited])
        # Nothing watches the folder (the system says so), so nothing can act on it: it waits where it arrived.
        self.assertFalse(self.watches(holder_pid, self.inbox) or self.watches(other.pid, self.inbox))
        self.assertEqual(self.loose(), [waited])

        # On again there: one of the two windows watches, and the next photo is organized with the one that waited.
        self.click_switch(True)
        self.assertTrue(wait_for(lambda: self.watches(holder_pid, self.inbox) != self.watches(other.pid, self.inbox)))
        toasts = self.probe()["toasts"]
        self.assertTrue("Watch folder started" in toasts or "The watch runs in the other window" in toasts, toasts)
        print(f"switched on in the window that did not watch: {toasts[-1]}")
        self.screenshots("watch-switched-on-in-the-other-window", prepare=lambda: self.js(
            "[...document.querySelectorAll('.card')].find(c => c.textContent.includes('Watch folder & integration'))"
            ".scrollIntoView({block: 'center'});"))
        arrived = self.photo("while-on")
        self.drop([arrived])
        self.assertTrue(wait_for(lambda: self.loose() == [], 60), f"loose {self.loose()}")
        self.assertIn(waited, self.organized_names())
        self.assertIn(arrived, self.organized_names())
        self.assert_said_nothing_failed()

        # Moved in the window that does not watch now, as its folder field saves a folder the user picked.
        windows = {holder_pid: holder, other.pid: (other.session, other.pid)}
        watching = holder_pid if self.watches(holder_pid, self.inbox) else other.pid
        idle = other.pid if watching == holder_pid else holder_pid
        self.session, self.app_pid = windows[idle]
        moved = self.home / "Camera"
        moved.mkdir()
        settings = self.value("get_settings")
        settings["watchFolder"] = str(moved)
        self.value("save_settings", {"settings": settings})
        self.wait_watches(watching, moved)
        self.assertFalse(self.watches(watching, self.inbox))
        self.assertFalse(self.watches(idle, moved))
        self.assert_said_nothing_failed()

        # A save in the watching window afterwards (its theme, chosen on its Settings tab) keeps the moved folder.
        self.session, self.app_pid = windows[watching]
        self.js(PROBE_JS)
        self.assertTrue(wait_for(lambda: self.value("get_settings")["watchFolder"] == str(moved)))
        self.tab("settings")
        self.wait_text("Appearance")
        self.click_css('[data-theme-id="forest"]')
        stored = self.config_dir / "settings.json"
        self.assertTrue(wait_for(lambda: read_json(stored)["theme"] == "forest"))
        self.assertEqual(read_json(stored)["watchFolder"], str(moved))
        self.assertEqual(self.value("get_settings")["watchFolder"], str(moved))
        self.assertTrue(self.watches(watching, moved))
        photo = self.photo("moved")
        (self.staging / photo).rename(moved / photo)
        organized = moved / "Organized"
        self.assertTrue(wait_for(lambda: organized.exists() and any(p.name == photo for p in organized.rglob("*")), 60),
                        f"the moved folder holds {sorted(p.name for p in moved.rglob('*'))}")
        self.assert_said_nothing_failed()
        self.screenshots("watch-moved-in-the-other-window")


class SwitchedOnWhileTheOtherWatches(Windows):
    def test_the_window_that_does_not_watch_says_where_the_watch_runs(self):
        self.start_watching()
        holder_pid = self.app_pid
        other = self.open_window()
        # The watching window is held still, so that it keeps the watch while the other switches it off and on.
        os.kill(holder_pid, signal.SIGSTOP)
        self.addCleanup(lambda: alive(holder_pid) and os.kill(holder_pid, signal.SIGCONT))
        self.click_switch(False)
        self.click_switch(True)
        self.assertTrue(wait_for(lambda: "The watch runs in the other window" in self.probe()["toasts"]), self.probe()["toasts"])
        self.screenshots("watch-runs-in-the-other-window", prepare=lambda: self.js(
            "[...document.querySelectorAll('.card')].find(c => c.textContent.includes('Watch folder & integration'))"
            ".scrollIntoView({block: 'center'});"))
        os.kill(holder_pid, signal.SIGCONT)
        self.assertTrue(wait_for(lambda: self.watches(holder_pid, self.inbox) != self.watches(other.pid, self.inbox)))
        photo = self.photo("after-switch")
        self.drop([photo])
        self.assertTrue(wait_for(lambda: photo in self.organized_names(), 60), f"loose {self.loose()}")
        self.assert_said_nothing_failed()


class CopyModeCopiesEachArrivalOnce(Windows):
    def test_three_photos_one_after_the_other_give_three_copies(self):
        self.start_watching(operation="copy")
        photos = [self.photo(f"copy{i}") for i in range(1, 4)]
        for count, photo in enumerate(photos, start=1):
            self.drop([photo])
            self.assertTrue(wait_for(lambda: photo in self.organized_names(), 60),
                            f"{photo} was not copied; organized {self.organized_names()}, toasts {self.probe()['toasts']}")
            # The next arrives once this one's look and run are over, as between photos taken minutes apart.
            self.wait_all_settled()
            self.assertEqual(len(self.sessions()), count)
        self.assertEqual(self.organized_names(), sorted(photos))
        self.assertEqual(self.loose(), sorted(photos), "a copy leaves its original")
        self.assertEqual([s["fileCount"] for s in self.sessions()], [1, 1, 1])
        self.assertNotIn("Analysis ready (auto-execute skipped)", self.probe()["toasts"])
        self.assert_said_nothing_failed()
        # The toasts are gone by now: History shows the three runs.
        self.tab("history")
        self.wait_css("[data-testid=session-row]", count=3)
        self.screenshots("watch-copy-three-arrivals")
