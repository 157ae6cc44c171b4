"""The watched folder beside a user who works in the window, on the real program with the watch saved as a user
leaves it (watch on, the Inbox, auto-execute on): a run the watch carried out is shown as done, never as a
plan to run, and a quick organize from the tray shows its result; the user's own run keeps its result when
files arrive during it; the plan under review, its open confirmation and History's open delete dialog stay
as they are while files arrive, and those files are organized once afterwards, in a session of their own."""

import threading

import tray_menu
from harness import wait_until
from page_driver import FIND_JS, wait_for, write_jpeg_with_exif
from user_input import KEY_ENTER, KEY_ESCAPE, press
from watch_page import WatchedFolderCase

# How long the page is given to act on a change it must not act on: three times its quiet second.
NOTHING_FOLLOWS_S = 3


class WatchBesideTheUser(WatchedFolderCase):
    def drop_and_see_nothing_happen(self, names):
        """Drops photos into the Inbox, waits until the page has had their events and time enough to act on
        them, and checks that it started nothing."""
        before, seen = self.quick_calls()[0], self.watch_events()
        self.drop(names)
        self.assertTrue(wait_for(lambda: self.watch_events() > seen, 60), "the page had no watch event")
        started = wait_until(lambda: self.quick_calls()[0] > before, NOTHING_FOLLOWS_S, 0.1)
        self.assertFalse(started, f"the watch acted while the user was at work: {self.probe()}")
        self.assertEqual(self.loose(), sorted(names))


class WatchRunsAreShownAsDone(WatchBesideTheUser):
    def test_a_watch_run_is_shown_as_done_and_a_tray_run_shows_its_result(self):
        tray = self.home / "Tray"
        tray.mkdir()
        for i in range(2):
            write_jpeg_with_exif(tray / f"tray-{i}.jpg", color=0x55443322 + i)
        self.start_watching(trayQuickFolder=str(tray))
        names = self.make_photos(3, "watch")
        self.drop(names)
        self.assertTrue(wait_for(lambda: self.organized_names() == names, 120), f"loose {self.loose()}")
        self.wait_toast("Quick organize complete", 60)
        self.wait_all_settled()

        # The Organize tab offers nothing to run, edit or refresh for files that already moved.
        self.tab("organize")
        self.wait_text("Folders to organize")
        text = self.body_text()
        for gone in ["Run organization", "Analysis summary", "Plan preview", "nothing moves until you click Run"]:
            self.assertNotIn(gone, text)
        self.assertEqual(self.js("return document.querySelectorAll('.plan-table tbody tr').length;"), 0)
        self.screenshots("watch-run-done")

        # A setting changed afterwards has no plan to rebuild, and no error comes of it.
        self.tab("settings")
        self.click_css('[data-theme-id="dark"]')
        self.assertTrue(wait_for(lambda: self.probe()["replies"].get("save_settings", 0) >= 1))
        self.assertTrue(wait_for(lambda: self.value("get_settings")["theme"] == "dark"))
        self.settle()
        self.assertEqual(self.probe()["calls"].get("rebuild_plan", 0), 0)
        self.assert_no_failure_toasts()

        # The tray's quick organize, which the user asked for, shows its result as the user's own run does.
        self.assertTrue(tray_menu.click(self.app_pid, "Quick organize"), "no tray menu on the session bus")
        self.assertTrue(wait_for(lambda: self.probe()["toasts"].count("Quick organize complete") == 2, 120), self.probe())
        self.wait_text("Organization result")
        self.assertEqual(self.heading(), "File organization")
        self.assertEqual(self.tile("Organized"), "2")
        self.assertEqual(sorted(p.name for p in (tray / "Organized").rglob("*.jpg")), ["tray-0.jpg", "tray-1.jpg"])
        self.assertNotIn("Run organization", self.body_text())
        self.screenshots("tray-run-result")
        self.wait_all_settled()
        self.assertEqual(sorted(s["fileCount"] for s in self.sessions()), [2, 3])
        self.assert_no_failure_toasts()


FILES = 1000


class UsersRunWithArrivals(WatchBesideTheUser):
    def make_launch_folder(self, folder):
        for i in range(FILES):
            (folder / f"note-{i:04}.txt").write_text(f"note {i}\n")

    def test_the_users_run_keeps_its_result_when_files_arrive_during_it(self):
        self.start_watching()
        self.click("Analyze folders")
        self.wait_text("Analysis summary", 300)
        self.click("Run organization")
        self.wait_text("Confirm organization")

        # While the run moves files (its first one is in place), three photos arrive in the Inbox.
        arriving = self.make_photos(3, "during")
        dropped = {}

        def drop_while_moving():
            organized = self.launch_folder / "Organized"
            wait_until(lambda: organized.exists() and any(p.is_file() for p in organized.rglob("*")), 300, 0.001)
            self.drop(arriving)
            dropped["at"] = True

        dropper = threading.Thread(target=drop_while_moving)
        dropper.start()
        self.click("Yes, run")
        dropper.join()
        self.assertTrue(dropped.get("at"))
        print(f"photos dropped while the run went on: {self.probe()['replies'].get('apply_plan', 0) == 0}")
        self.wait_text("Organization result", 300)
        self.wait_toast("Organization complete", 60)

        self.assertTrue(wait_for(lambda: self.organized_names() == arriving, 120), f"loose {self.loose()}")
        self.wait_all_settled()
        self.assertIn("Organization result", self.body_text())
        self.assertEqual(self.tile("Organized"), f"{FILES:,}")
        self.assertNotIn("Analysis summary", self.body_text())
        self.assertEqual(sorted(s["fileCount"] for s in self.sessions()), [3, FILES])
        self.assertEqual(self.probe()["toasts"].count("Quick organize complete"), 1)
        self.assert_no_failure_toasts()
        self.screenshot("users-run-result-kept")


USER_FILES = ["alpha.txt", "bravo.txt", "charlie.txt", "delta.txt", "echo.txt"]


class UsersWorkStays(WatchBesideTheUser):
    def make_launch_folder(self, folder):
        for name in USER_FILES:
            (folder / name).write_text(name[:-4] + "-1\n")

    def test_the_confirmation_open_with_one_file_excluded_runs_the_users_plan_when_a_photo_arrives(self):
        self.start_watching()
        self.click("Analyze folders")
        self.wait_text("Analysis summary", 90)
        self.wait_css(".plan-table tbody tr[data-index]", count=5)
        self.click_css('input[aria-label="Include echo.txt"]')
        self.assertTrue(wait_for(lambda: self.js(
            "return document.querySelector('input[aria-label=\"Include echo.txt\"]').closest('tr').classList.contains('excluded');")))
        self.js("arguments[0].focus();", self.js(FIND_JS, "button", "Run organization", True))
        press(self.session, KEY_ENTER)
        self.assertTrue(wait_for(lambda: self.focused() == {"label": "Yes, run", "dialog": "Confirm organization"}), self.focused())
        confirm = "return document.querySelector('[role=dialog]').innerText;"
        shown = self.js(confirm)
        self.assertRegex(shown, r"Files to transfer\s*4")

        photo = self.make_photos(1, "arrived")
        self.drop_and_see_nothing_happen(photo)
        self.assertEqual(self.js(confirm), shown)
        self.assertEqual(self.focused(), {"label": "Yes, run", "dialog": "Confirm organization"})
        self.screenshots("confirmation-kept")

        # Enter runs the user's plan: the four files move, the one left out stays.
        press(self.session, KEY_ENTER)
        self.wait_text("Organization result", 90)
        self.wait_toast("Organization complete")
        self.assertEqual(sorted(p.name for p in self.launch_folder.iterdir() if p.is_file()), ["echo.txt"])
        self.assertEqual(sorted(p.name for p in (self.launch_folder / "Organized").rglob("*") if p.is_file()), USER_FILES[:4])

        # The photo is organized after it, in a session of its own, and the user's result stays.
        self.assertTrue(wait_for(lambda: self.organized_names() == photo, 120), f"loose {self.loose()}")
        self.wait_all_settled()
        sessions = {s["fileCount"]: s["outputRoot"] for s in self.sessions()}
        self.assertEqual(sorted(sessions), [1, 4], sessions)
        self.assertTrue(sessions[1].startswith(str(self.inbox)), sessions)
        self.assertTrue(sessions[4].startswith(str(self.launch_folder)), sessions)
        self.assertEqual(self.tile("Organized"), "4")
        self.assertNotIn("Run organization", self.body_text())
        self.assertEqual(self.probe()["calls"].get("apply_plan", 0), 1)
        self.assert_no_failure_toasts()
        self.screenshot("users-run-then-photo")

    def test_historys_delete_dialog_keeps_itself_and_its_focus_while_files_arrive(self):
        self.start_watching()
        first = self.make_photos(1, "first")
        self.drop(first)
        self.assertTrue(wait_for(lambda: self.organized_names() == first, 120), f"loose {self.loose()}")
        self.wait_all_settled()

        self.tab("history")
        self.wait_css("[data-testid=session-row]")
        self.click_css('[aria-label="Delete entry from history"]')
        self.assertTrue(wait_for(lambda: self.focused() == {"label": "Cancel", "dialog": "Delete from history"}), self.focused())
        later = self.make_photos(2, "later")
        self.drop_and_see_nothing_happen(later)
        self.assertEqual(self.focused(), {"label": "Cancel", "dialog": "Delete from history"})
        self.assertEqual(self.heading(), "History")
        self.screenshots("history-delete-dialog-kept")

        # Escape closes it; then the two photos are organized, once, in a session of their own.
        press(self.session, KEY_ESCAPE)
        self.wait_no_text("Delete from history")
        self.assertTrue(wait_for(lambda: self.organized_names() == sorted(first + later), 120), f"loose {self.loose()}")
        self.wait_all_settled()
        self.assertEqual(sorted(s["fileCount"] for s in self.sessions()), [1, 2])
        self.assertEqual(self.probe()["toasts"].count("Quick organize complete"), 2, self.probe())
        self.assert_no_failure_toasts()
