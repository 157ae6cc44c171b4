"""The plan on show never runs files the window no longer offers: a folder taken out of the list takes the
plan with it, and a deorganize or a restore from History that moved the plan's files withdraws it (also when
the plan's folder is spelled through a link), in the page and in the program alike; the confirmation counts
the plan that runs, and the run does what the confirmation said, whatever the settings say by then."""

import json
import os
import shutil

from page_driver import PageTestCase, read_json, tree_digest, wait_for, write_jpeg_with_exif
from webdriver import ELEMENT_KEY

TILE_JS = """
const tile = [...document.querySelectorAll('.stat-label')].find(e => e.textContent.trim() === arguments[0]);
return tile ? tile.parentElement.querySelector('.stat-value').textContent : null;
"""

CONFIRM_FILES_JS = """
const row = [...document.querySelectorAll('.modal .summary-row')].find(r => r.textContent.includes('Files to transfer'));
return row ? row.querySelector('.value').textContent : null;
"""

# The text of the newest toast titled arguments[0].
TOAST_JS = """
const toast = [...document.querySelectorAll('.toast')].reverse().find(t => t.querySelector('.toast-title').textContent === arguments[0]);
return toast ? toast.textContent : null;
"""

# The message of the newest "Plan withdrawn" toast.
WITHDRAWN_JS = TOAST_JS.replace("arguments[0]", "'Plan withdrawn'")

RECORDED_TEXT = "This action was recorded in History and can be fully undone."


class PlanOnShow(PageTestCase):
    def shown_plan_id(self):
        """The id of the plan the core holds now, or None."""
        envelope = self.call("rebuild_plan")
        return envelope["value"]["id"] if envelope.get("ok") else None

    def analyze(self, files):
        self.click("Analyze folders")
        self.wait_toast("Analysis complete", 90)
        self.assertTrue(wait_for(lambda: self.js(TILE_JS, "Files") == str(files)), self.js(TILE_JS, "Files"))

    def assert_withdrawn(self, why, plan_id):
        """The page shows no plan and says why; the program runs none, also when asked for the old one."""
        self.wait_toast("Plan withdrawn")
        self.assertIn(why, self.js(WITHDRAWN_JS))
        self.assertIn("Analyze again", self.js(WITHDRAWN_JS))
        self.assertNotIn("Run organization", self.body_text())
        self.assertNotIn("Analysis summary", self.body_text())
        refused = self.call("apply_plan", {"planId": plan_id})
        self.assertFalse(refused.get("ok"), refused)
        self.assertEqual(refused["error"]["code"], "NO_ACTIVE_PLAN")

    def restore_newest_and_see_withdrawn(self, plan_id):
        """Restores the newest run from History; the restore moved the plan's files, so the plan is withdrawn."""
        self.require("list_sessions")
        self.tab("history")
        self.wait_css("[data-testid=session-row]")
        self.click("Restore", css="[data-testid=session-row] button")
        self.click("Restore", css=".modal-foot button")
        self.wait_toast("Restore complete", 90)
        self.assert_withdrawn("The restore moved files of the plan you were reviewing", plan_id)
        self.tab("organize")
        self.assertNotIn("Run organization", self.body_text())


class RemovedFolder(PlanOnShow):
    def make_launch_folder(self, folder):
        for i in range(6):
            (folder / f"download-{i}.txt").write_text(f"download {i}\n")

    def setUp(self):
        super().setUp()
        self.photos = self.home / "Photos"
        (self.photos / "2021" / "trip").mkdir(parents=True)
        for i in range(4):
            (self.photos / "2021" / "trip" / f"note-{i}.md").write_text(f"# trip {i}\n")

    def test_a_folder_taken_out_of_the_list_leaves_the_plan(self):
        self.wait_css("[data-testid=folder-row]")
        self.drop_folders([self.photos])
        self.wait_css("[data-testid=folder-row]", count=2)
        self.analyze(10)
        old_plan = self.shown_plan_id()
        photos_before = tree_digest(self.photos)

        # The X on the Photos row, clicked as a user does.
        remove = self.js("""return [...document.querySelectorAll('[data-testid=folder-row]')]
            .find(r => r.querySelector('.folder-path').title === arguments[0]).querySelector('button[aria-label=Remove]');""",
                         str(self.photos))
        self.session.click(remove[ELEMENT_KEY])
        self.assertTrue(wait_for(lambda: "1 selected" in self.body_text()))
        self.assert_withdrawn(f"You took {self.photos} out of the list", old_plan)
        self.screenshots("plan-withdrawn-removed-folder")

        # A new analysis plans the folders on the list, and the confirmation counts that plan.
        self.analyze(6)
        self.click("Run organization")
        self.wait_text("Confirm organization")
        self.assertEqual(self.js(CONFIRM_FILES_JS), "6")
        self.click("Yes, run")
        self.wait_toast("Organization complete", 90)
        self.assertEqual(self.js(TILE_JS, "Organized"), "6")
        self.assertEqual(tree_digest(self.photos), photos_before, "a file of the folder taken out of the list moved")
        self.assertFalse((self.photos / "Organized").exists())


class MovedByTheUser(PlanOnShow):
    def make_launch_folder(self, folder):
        for path in ["Trip/day1/a.txt", "Trip/day1/b.txt", "Trip/day2/c.txt", "Notes/d.md"]:
            (folder / path).parent.mkdir(parents=True, exist_ok=True)
            (folder / path).write_text(f"content of {path}\n")

    def test_a_deorganize_or_a_restore_that_moved_the_plans_files_withdraws_it(self):
        self.wait_css("[data-testid=folder-row]")
        self.analyze(4)
        before_deorganize = self.shown_plan_id()

        self.click("Deorganize")
        self.wait_text("Deorganize Folder")
        self.click("Deorganize Now")
        self.wait_text("Deorganize Report", 90)
        self.click("Done")
        self.assert_withdrawn("The deorganize moved files of the plan you were reviewing", before_deorganize)
        self.screenshots("plan-withdrawn-after-deorganize")
        self.assertTrue((self.launch_folder / "a.txt").exists())

        # A plan of the flat folder; the restore of the deorganize from History puts its files back.
        self.analyze(4)
        before_restore = self.shown_plan_id()
        self.restore_newest_and_see_withdrawn(before_restore)
        self.assertTrue((self.launch_folder / "Trip" / "day1" / "a.txt").exists())
        self.screenshots("plan-withdrawn-after-restore")


class RunsAsConfirmed(PlanOnShow):
    def make_launch_folder(self, folder):
        for i in range(4):
            (folder / f"report-{i}.txt").write_text(f"report {i}\n")

    def save_in_another_window(self, **changes):
        """Saves settings.json as another window of the program does: the whole record, put in place at once."""
        stored = self.config_dir / "settings.json"
        record = read_json(stored)
        record.update(changes)
        staged = self.config_dir / "settings.json.other-window"
        staged.write_text(json.dumps(record))
        os.replace(staged, stored)

    def wait_rebuilt(self, words):
        self.assertTrue(wait_for(lambda: words in (self.js(TOAST_JS, "Plan rebuilt") or "")), self.toasts())

    def confirmation(self):
        self.click("Run organization")
        self.wait_text("Confirm organization")
        return self.js("return document.querySelector('.modal').textContent;")

    def test_a_change_of_the_action_or_the_conflict_policy_after_analyze_rebuilds_the_plan_the_run_follows(self):
        self.wait_css("[data-testid=folder-row]")
        self.analyze(4)
        originals = sorted(p.name for p in self.launch_folder.glob("*.txt"))

        # Copy chosen on this window's Action select: the plan is rebuilt to copy, and says so.
        self.set_value('select[aria-label="Action"]', "copy")
        self.wait_rebuilt("Run organization now copies the files; the originals will remain in place.")
        self.wait_stored("operation", "copy")
        self.screenshots("plan-rebuilt-as-a-copy")
        self.dismiss_toasts()

        # Another window saves overwrite: this window's plan is rebuilt with it, and says so.
        self.save_in_another_window(conflictPolicy="overwrite")
        self.wait_rebuilt("On a name conflict: Overwrite.")
        self.assertTrue(wait_for(lambda: self.js("return document.querySelector('select[aria-label=\"On name conflict\"]').value;") == "overwrite"))
        shown = self.confirmation()
        self.assertIn("Files will be copied to the new structure and originals will remain in place.", shown)
        self.assertIn("Conflict policyOverwrite", shown)
        self.click("Cancel", css=".modal-foot button")

        # Another window saves move afterwards: the plan on show moves, and the confirmation says so.
        self.dismiss_toasts()
        self.save_in_another_window(operation="move")
        self.wait_rebuilt("Run organization now moves the files.")
        self.screenshots("plan-rebuilt-after-a-save-in-another-window")
        shown = self.confirmation()
        self.assertIn("Files will be moved to the new folder structure.", shown)
        self.click("Yes, run")
        self.wait_toast("Organization complete", 90)
        self.assertEqual(sorted(p.name for p in self.launch_folder.glob("*.txt")), [])
        moved = sorted(p.name for p in (self.launch_folder / "Organized").rglob("*.txt"))
        self.assertEqual(moved, originals)

    def test_a_plan_confirmed_as_a_copy_copies_although_another_window_saved_move_meanwhile(self):
        self.wait_css("[data-testid=folder-row]")
        self.set_value('select[aria-label="Action"]', "copy")
        self.wait_stored("operation", "copy")
        self.analyze(4)
        shown = self.confirmation()
        self.assertIn("originals will remain in place", shown)
        # The save lands while the confirmation is open: it closes, and the plan on show is rebuilt to move.
        self.save_in_another_window(operation="move")
        self.wait_rebuilt("Run organization now moves the files.")
        self.wait_no_text("Confirm organization")
        shown = self.confirmation()
        self.assertIn("Files will be moved to the new folder structure.", shown)
        self.click("Cancel", css=".modal-foot button")
        # The program itself runs a plan by what it recorded: a plan built as a copy still copies.
        self.save_in_another_window(operation="copy")
        self.wait_rebuilt("Run organization now copies the files")
        plan = self.value("rebuild_plan")
        self.assertEqual(plan["operation"], "copy")
        # Saved between the last look and the run, with nothing left to rebuild the plan in the page.
        settings = self.value("get_settings")
        settings["operation"] = "move"
        self.value("save_settings", {"settings": settings})
        report = self.value("apply_plan", {"planId": plan["id"], "roots": [str(self.launch_folder)]})
        self.assertEqual(report["succeeded"], 4)
        self.assertEqual(len(list(self.launch_folder.glob("*.txt"))), 4, "the originals of a copy were moved")
        self.assertEqual(len(list((self.launch_folder / "Organized").rglob("*.txt"))), 4)


class SpelledThroughALink(PlanOnShow):
    def make_launch_folder(self, folder):
        for i in range(3):
            write_jpeg_with_exif(folder / f"photo-{i}.jpg", color=0x3366CC00 + i)
        for i in range(2):
            (folder / f"note-{i}.txt").write_text(f"note {i}\n")

    def test_a_restore_that_moved_the_files_of_a_plan_made_through_a_link_withdraws_it(self):
        self.wait_css("[data-testid=folder-row]")
        self.analyze(5)
        self.click("Run organization")
        self.click("Yes, run")
        self.wait_toast("Organization complete", 90)
        self.click("Close")
        images = next(p.parent for p in (self.launch_folder / "Organized").rglob("photo-0.jpg"))
        link = self.home / "dl-link"
        link.symlink_to(self.launch_folder)
        through_link = link / images.relative_to(self.launch_folder)
        remove = self.js("return document.querySelector('[data-testid=folder-row] button[aria-label=Remove]');")
        self.session.click(remove[ELEMENT_KEY])
        self.drop_folders([through_link])
        self.assertTrue(wait_for(lambda: "1 selected" in self.body_text()))
        self.analyze(3)
        plan_id = self.shown_plan_id()

        self.restore_newest_and_see_withdrawn(plan_id)
        self.assertTrue((self.launch_folder / "photo-0.jpg").exists())
        self.screenshots("plan-through-a-link-withdrawn-after-restore")


class NothingRecorded(PlanOnShow):
    def make_launch_folder(self, folder):
        for i in range(3):
            (folder / f"draft-{i}.txt").write_text(f"draft {i}\n")

    def test_a_run_that_moved_nothing_does_not_say_it_was_recorded_in_history(self):
        self.wait_css("[data-testid=folder-row]")
        self.analyze(3)
        # The files go elsewhere behind the program's back, after the analysis.
        aside = self.home / "aside"
        aside.mkdir()
        for path in self.launch_folder.glob("*.txt"):
            shutil.move(path, aside / path.name)
        self.click("Run organization")
        self.click("Yes, run")
        self.wait_toast("Organization completed with errors", 90)
        self.wait_text("Organization result")
        self.assertEqual(self.js(TILE_JS, "Organized"), "0")
        self.assertNotIn(RECORDED_TEXT, self.body_text())
        self.assertEqual(self.value("list_sessions"), [])
        self.screenshots("run-that-moved-nothing")

        # A run that moved files says it is recorded.
        for path in aside.glob("*.txt"):
            shutil.move(path, self.launch_folder / path.name)
        self.click("Close")
        self.analyze(3)
        self.click("Run organization")
        self.click("Yes, run")
        self.wait_toast("Organization complete", 90)
        self.assertIn(RECORDED_TEXT, self.body_text())
