"""The plan on show never runs files the window no longer offers: a folder taken out of the list takes the
plan with it, and a deorganize or a restore from History that moved the plan's files withdraws it, in the
page and in the program alike; the confirmation counts the plan that runs."""

from page_driver import PageTestCase, tree_digest, wait_for
from webdriver import ELEMENT_KEY

TILE_JS = """
const tile = [...document.querySelectorAll('.stat-label')].find(e => e.textContent.trim() === arguments[0]);
return tile ? tile.parentElement.querySelector('.stat-value').textContent : null;
"""

CONFIRM_FILES_JS = """
const row = [...document.querySelectorAll('.modal .summary-row')].find(r => r.textContent.includes('Files to transfer'));
return row ? row.querySelector('.value').textContent : null;
"""

# The message of the newest "Plan withdrawn" toast.
WITHDRAWN_JS = """
const toast = [...document.querySelectorAll('.toast')].reverse().find(t => t.querySelector('.toast-title').textContent === 'Plan withdrawn');
return toast ? toast.textContent : null;
"""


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
        self.require("list_sessions")
        self.tab("history")
        self.wait_css("[data-testid=session-row]")
        self.click("Restore", css="[data-testid=session-row] button")
        self.click("Restore", css=".modal-foot button")
        self.wait_toast("Restore complete", 90)
        self.assert_withdrawn("The restore moved files of the plan you were reviewing", before_restore)
        self.tab("organize")
        self.assertNotIn("Run organization", self.body_text())
        self.assertTrue((self.launch_folder / "Trip" / "day1" / "a.txt").exists())
        self.screenshots("plan-withdrawn-after-restore")
