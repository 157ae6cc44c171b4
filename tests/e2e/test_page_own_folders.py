"""The program's own files on the real program: with "Hidden files" on, the whole home folder is analyzed
and run through the window, and the program's settings, presets, History and the page engine's files stay
where they are: after a restart the theme, the preset and History are as before. Other programs' hidden
files are organized as any other file."""

import json
import shutil
import tempfile
from pathlib import Path

from page_driver import PageTestCase, wait_for

SWITCH = 'input[role=switch][aria-label="{}"]'


class HomeWithHiddenFiles(PageTestCase):
    """Home itself is the launch folder; the driver logs outside it."""

    def setUp(self):
        self.outside = Path(tempfile.mkdtemp(prefix="ordanex-outside-"))
        self.addCleanup(shutil.rmtree, self.outside, True)
        super().setUp()

    def driver_log_path(self):
        return self.outside / "driver.log"

    def launch_arguments(self):
        return [str(self.home)]

    def make_launch_folder(self, folder):
        home = folder.parent
        (home / "Inbox").mkdir()
        (home / "Inbox" / "meeting notes.txt").write_text("notes of the weekly meeting\n")
        (home / ".otherapp").mkdir()
        (home / ".otherapp" / "other-settings.ini").write_text("[window]\nwidth=800\n")

    def session_rows(self):
        return self.js("return document.querySelectorAll('[data-testid=session-row]').length;")

    def test_hidden_files_on_home_run_and_restart(self):
        self.wait_css("[data-testid=folder-row]")
        # An earlier run in History, a theme and a preset of the user's own.
        self.value("analyze_folders", {"roots": [str(self.home / "Inbox")]})
        first = self.value("apply_plan")["sessionId"]
        self.tab("settings")
        self.wait_text("Appearance")
        self.click_css('[data-theme-id="forest"]')
        self.wait_stored("theme", "forest")
        self.wait_css("[data-testid=preset-row]")
        self.set_value('input[placeholder="Preset name"]', "My setup")
        self.click("Save current", exact=False)
        self.wait_toast("Preset saved")
        self.click_css(SWITCH.format("Hidden files"))
        self.wait_stored("includeHidden", True)

        # The whole home, hidden files included, analyzed and run.
        self.tab("organize")
        self.dismiss_toasts()
        self.click("Analyze folders")
        self.wait_text("Analysis summary", 120)
        plan = json.dumps(self.value("get_plan_tree"))
        self.assertIn("other-settings.ini", plan, "another program's hidden file was not planned")
        for own in ("settings.json", "presets.json", "scan_cache.json", f"{first}.json", "watch.lock"):
            self.assertNotIn(f'"{own}"', plan, f"the program's own {own} was planned")
        self.click("Run organization")
        self.wait_text("Confirm organization")
        self.click("Yes, run")
        self.wait_text("Organization result", 120)
        self.screenshots("own-folders-home-result")
        self.assertFalse((self.home / ".otherapp" / "other-settings.ini").exists(), "the hidden file stayed")
        self.assertTrue((self.config_dir / "settings.json").exists(), "the settings were moved")
        self.assertEqual(len(list(self.sessions_dir.glob("*.json"))), 2)

        # The next start: the theme, the preset and both runs in History.
        self.restart()
        self.wait_css("[data-testid=folder-row]")
        self.assertEqual(self.js("return document.documentElement.dataset.theme;"), "forest")
        self.tab("settings")
        self.wait_css("[data-testid=preset-row]")
        self.assertIn("My setup", self.body_text())
        self.tab("history")
        self.assertTrue(wait_for(lambda: self.session_rows() == 2), f"History holds {self.session_rows()} runs")

        # A folder of the program's own, picked as a root, is refused and named as such.
        self.tab("organize")
        self.drop_folders([self.sessions_dir])
        self.wait_css("[data-testid=folder-row]", count=2)
        self.dismiss_toasts()
        self.click("Analyze folders")
        self.wait_toast("Analysis failed", 120)
        self.assertIn("Ordanex's own folder", " ".join(self.js("return [...document.querySelectorAll('.toast')].map(t => t.textContent);")))
        self.screenshots("own-folders-root-refused")
