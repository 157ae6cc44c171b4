"""What the Organize tab shows stays true while the watch works beside the user, on the real program with the
watch saved as a user leaves it (watch on, auto-execute on, move), driven with real clicks and keys:
- a plan left on show through a deorganize that moved its files is withdrawn, with a word why, and the watch's
  look at a photo that arrived meanwhile then organizes it: "Run organization" is no longer offered for a plan
  the core no longer holds, and analyzing again gives a plan that runs;
- the result card of the user's run over the watched folder says that the run was undone once History has
  restored it, and no longer that it can be undone."""

from page_driver import wait_for, write_jpeg_with_exif
from user_input import KEY_ENTER, press, resize
from watch_page import NOTES, WatchedFolderCase, make_notes_folder

WHY = "The deorganize moved files of the plan you were reviewing. Analyze again for a new plan."


class PlanOnShowThroughADeorganize(WatchedFolderCase):
    """The Inbox is watched; the user works on the launch folder, which holds three notes and a nested one."""

    def make_launch_folder(self, folder):
        make_notes_folder(folder)

    def record_toast_texts(self):
        """Keeps the whole text (title and message) of every toast that appears from now on, also once it has gone."""
        self.js("""
          window.__toastTexts = [];
          new MutationObserver((records) => records.forEach(r => r.addedNodes.forEach(n => {
            if (n.nodeType !== 1) return;
            (n.matches('.toast') ? [n] : [...n.querySelectorAll('.toast')]).forEach(t => window.__toastTexts.push(t.textContent));
          }))).observe(document.body, {childList: true, subtree: true});""")

    def toast_texts(self):
        return self.js("return window.__toastTexts;")

    def test_a_plan_the_watchs_look_replaced_is_withdrawn_and_a_new_analysis_runs(self):
        self.start_watching()
        self.record_toast_texts()
        self.press_button("Analyze folders")
        self.wait_text("Analysis summary", 90)
        self.wait_css(".plan-table tbody tr[data-index]", count=len(NOTES) + 1)

        # A photo arrives and waits while the plan is on show.
        seen = self.watch_events()
        photo = self.make_photos(1, "waited")
        self.drop(photo)
        self.assertTrue(wait_for(lambda: self.watch_events() > seen, 60), "the page had no watch event")
        self.assertEqual(self.loose(), photo)

        # The user deorganizes the folder beside the plan, with the keyboard, and closes the report.
        self.press_button("Deorganize")
        self.run_deorganize_dialog_with_keys()

        # The deorganize moved the plan's files: the plan on show goes, and says why; the watch organizes the photo.
        self.assertTrue(wait_for(lambda: self.organized_names() == photo, 120), f"loose {self.loose()}")
        self.assertTrue(wait_for(lambda: self.quick_calls() == (1, 1), 60), self.probe())
        self.assertTrue(wait_for(lambda: "Run organization" not in self.body_text(), 30),
                        "Run organization is still offered for a plan the core no longer holds")
        self.assertNotIn("Plan preview", self.body_text())
        self.assertTrue(wait_for(lambda: "Plan withdrawn" + WHY in self.toast_texts(), 30), self.toast_texts())
        self.assertEqual(self.heading(), "File organization")
        self.screenshots("watch-plan-withdrawn")

        # Analyzing again gives the plan the core holds, and Enter on the confirmation runs it.
        self.press_button("Analyze folders")
        self.wait_text("Analysis summary", 90)
        self.wait_css(".plan-table tbody tr[data-index]", count=len(NOTES) + 1)
        self.press_button("Run organization")
        self.assertTrue(wait_for(lambda: self.focused() == {"label": "Yes, run", "dialog": "Confirm organization"}, 30),
                        self.focused())
        press(self.session, KEY_ENTER)
        self.wait_toast("Organization complete", 120)
        self.assertEqual(self.tile("Organized"), str(len(NOTES) + 1))
        organized = self.launch_folder / "Organized"
        self.assertEqual(sorted(p.name for p in organized.rglob("*") if p.is_file()), sorted(NOTES + ["nested.txt"]))
        self.assertEqual([p.name for p in self.launch_folder.iterdir() if p.is_file()], [])
        self.assert_no_failure_toasts()


PHOTOS = [f"photo-{i:02}.jpg" for i in range(12)]


class RestoredRunOverTheWatchedFolder(WatchedFolderCase):
    """The launch folder is the watched folder; it holds twelve photos, which the user organizes."""

    def make_launch_folder(self, folder):
        for i, name in enumerate(PHOTOS):
            write_jpeg_with_exif(folder / name, color=0x80402000 + 0x030507 * i + 0xFF)

    def setUp(self):
        super().setUp()
        self.inbox = self.launch_folder

    def test_the_result_card_says_the_run_was_undone_once_history_restored_it(self):
        self.start_watching()
        self.press_button("Analyze folders")
        self.wait_text("Analysis summary", 120)
        self.press_button("Run organization")
        self.assertTrue(wait_for(lambda: self.focused() == {"label": "Yes, run", "dialog": "Confirm organization"}, 30),
                        self.focused())
        press(self.session, KEY_ENTER)
        self.wait_toast("Organization complete", 120)
        self.assertEqual(self.organized_names(), PHOTOS)
        self.assertIn("can be fully undone", self.body_text())

        self.press_button("History", "button.tab-button")
        self.wait_css("[data-testid=session-row]")
        self.press_button("Restore", "[data-testid=session-row] button")
        self.assertTrue(wait_for(lambda: self.focused() == {"label": "Restore", "dialog": "Restore files"}, 30), self.focused())
        press(self.session, KEY_ENTER)
        self.wait_toast("Restore complete", 120)
        self.assertEqual(self.loose(), PHOTOS)
        self.assertEqual([s["reverted"] for s in self.sessions()], [True])

        self.press_button("Organize", "button.tab-button")
        self.wait_text("Organization result")
        self.assertIn(f"This run was undone from History: {len(PHOTOS)} files moved back.", self.body_text())
        self.assertNotIn("can be fully undone", self.body_text())
        # The undo's own moves are not arrivals: nothing looked at the folder, and the photos stay loose.
        self.assertEqual(self.recorded("quorvane://watch"), [])
        self.assertEqual(self.quick_calls(), (0, 0))
        self.assertEqual(self.loose(), PHOTOS)
        self.assert_no_failure_toasts()
        self.dismiss_toasts()
        for width, height in ((1040, 680), (1320, 860)):
            resize(self.session, width, height)
            wait_for(lambda: self.js("return window.innerWidth;") == width, 10)
            self.js("document.querySelector('[data-testid=result-undone]').scrollIntoView({block: 'center'});")
            self.settle()
            self.screenshot(f"watched-run-restored-{width}x{height}")
