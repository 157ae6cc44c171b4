"""The page's frame on the real program: start-up with the stored theme and the launch folder, the five
themes, log lines reaching the Logs tab and its badge, and names from disk shown as text."""

import json
import os

from page_driver import PageTestCase, wait_for

THEME_BACKGROUNDS = {
    "light": "#f4f6fb",
    "dark": "#080b14",
    "midnight": "#050816",
    "ocean": "#041f24",
    "forest": "#071510",
}

BG_JS = "return getComputedStyle(document.documentElement).getPropertyValue('--bg').trim();"


class StartUp(PageTestCase):
    def test_launch_folder_listed_once_and_stored_theme_applied_at_start(self):
        self.wait_css("[data-testid=folder-row]")
        rows = self.js("return [...document.querySelectorAll('[data-testid=folder-row] .folder-path')].map(e => e.textContent);")
        self.assertEqual(rows, [str(self.launch_folder)])
        self.assertNotIn("Analysis summary", self.body_text(), "no analysis starts by itself")
        self.assertEqual(self.js("return document.documentElement.dataset.theme;"), "light")

        self.tab("settings")
        self.click_css('[data-theme-id="midnight"]')
        settings_file = self.config_dir / "settings.json"
        self.assertTrue(wait_for(lambda: settings_file.exists() and json.loads(settings_file.read_text()).get("theme") == "midnight"))

        self.restart()
        self.wait_css("[data-testid=folder-row]")
        self.assertEqual(self.js("return document.documentElement.dataset.theme;"), "midnight")
        self.assertEqual(self.js(BG_JS), THEME_BACKGROUNDS["midnight"])
        self.assertIn("File organization", self.body_text())

    def test_each_theme_recolours_the_page(self):
        self.wait_css("[data-testid=folder-row]")
        self.tab("settings")
        for theme, background in THEME_BACKGROUNDS.items():
            self.click_css(f'[data-theme-id="{theme}"]')
            self.assertTrue(wait_for(lambda: self.js("return document.documentElement.dataset.theme;") == theme))
            self.assertEqual(self.js(BG_JS), background)
            self.screenshot(f"theme-{theme}")


class LogsAndBadge(PageTestCase):
    def test_warn_and_error_lines_reach_the_logs_tab_and_only_errors_raise_the_badge(self):
        self.wait_css("[data-testid=folder-row]")
        self.require("list_sessions")
        self.record_events()
        # A journal that cannot be read makes the history listing log a warning.
        self.sessions_dir.mkdir(parents=True, exist_ok=True)
        (self.sessions_dir / "broken.json").write_text("{ not json")
        self.tab("history")
        self.wait_text("Recorded organizations")
        self.tab("organize")
        # A failing delete is logged as an error.
        failed = self.require("delete_session", {"sessionId": "no-such-session"})
        self.assertFalse(failed["ok"])
        self.assertTrue(wait_for(lambda: any(e.get("level") == "ERROR" for e in self.recorded("log://alert"))),
                        "no ERROR alert reached the page")
        self.assertTrue(wait_for(lambda: self.js("const b = document.querySelector('[data-testid=logs-badge]'); return b ? b.textContent : '';") == "1"),
                        "the ERROR alert did not raise the badge to 1")

        self.tab("logs")
        self.assertTrue(wait_for(lambda: not self.js("return document.querySelector('[data-testid=logs-badge]') !== null;")))
        self.wait_css(".log-level.lvl-WARN")
        self.wait_css(".log-level.lvl-ERROR")
        # The rows are drawn in slices that innerText passes over; their text content is what is shown.
        text = self.js("return document.body.textContent;")
        self.assertIn("skipping unreadable session", text)
        self.assertIn("command failed", text)
        self.screenshot("logs-tab")


class NamesAreText(PageTestCase):
    # A name cannot hold "/": the tag pair is made of a folder "<b>x<" holding "b>.txt", so the file's
    # path reads ".../<b>x</b>.txt".
    NAMES = ["<img src=x onerror=alert(1)>.txt", "<b>x<b>.txt", "b>.txt"]

    def make_launch_folder(self, folder):
        for name in self.NAMES[:2]:
            (folder / name).write_text("plain text")
        (folder / "<b>x<").mkdir()
        (folder / "<b>x<" / "b>.txt").write_text("plain text")

    def test_file_names_with_markup_show_as_their_characters(self):
        self.wait_css("[data-testid=folder-row]")
        self.click("Analyze folders")
        self.wait_text("Analysis summary", 60)
        self.wait_css(".plan-table tbody tr[data-index]", count=len(self.NAMES))
        # The planner may give the destination a tamer name; the file's own name and path stay as on disk.
        for name in self.NAMES:
            self.assertEqual(self.js("return document.querySelectorAll(`input[aria-label=\"Include ${arguments[0]}\"]`).length;", name), 1, name)
        paths = self.js("return [...document.querySelectorAll('.plan-table .file-source')].map(e => e.textContent);")
        self.assertIn(str(self.launch_folder / "<b>x</b>.txt"), paths)
        self.assertIn(str(self.launch_folder / "<img src=x onerror=alert(1)>.txt"), paths)
        injected = self.js("return document.querySelectorAll('.plan-table img:not(.thumb), .plan-table b').length;")
        self.assertEqual(injected, 0, "a file name was parsed as markup")
