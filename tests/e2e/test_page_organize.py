"""The Organize road on the real program, driven through the page: analyze, review, apply, see the
result, restore from History and find the tree as it was; deorganize with its report and undo, also of a
folder listed through a link to it; cancel a
long analysis with Escape; thumbnails for photos; the run's confirmation used with the keyboard only."""

import os

from page_driver import FIND_JS, PageTestCase, tree_digest, wait_for, write_jpeg_with_exif
from user_input import KEY_ENTER, KEY_ESCAPE, KEY_TAB, press

# What holds the focus: its text, whether it lies inside the open dialog, and that dialog's accessible name.
FOCUS_JS = """
const el = document.activeElement;
const dialog = document.querySelector('[role=dialog][aria-modal=true]');
const title = dialog && document.getElementById(dialog.getAttribute('aria-labelledby'));
return {label: el && el !== document.body ? el.textContent.trim() : null,
        inDialog: !!(dialog && el && dialog.contains(el)),
        dialog: title ? title.textContent : null};
"""

ROW_CATEGORY = "return (document.querySelector(`select[aria-label=\"Category of ${arguments[0]}\"]`) || {}).value;"


class OrganizeRoad(PageTestCase):
    def make_launch_folder(self, folder):
        (folder / "notes.txt").write_text("meeting notes\n" * 20)
        (folder / "report-q1.txt").write_text("quarterly report one\n")
        (folder / "report-q2.txt").write_text("quarterly report two\n")
        (folder / "copy-a.txt").write_text("the same content in two files\n")
        (folder / "copy-b.txt").write_text("the same content in two files\n")
        (folder / "<b>x<b>.txt").write_text("markup in the name\n")
        write_jpeg_with_exif(folder / "holiday.jpg", "2021:06:15 10:30:00")
        write_jpeg_with_exif(folder / "garden.jpg", "2019:04:02 08:00:00", color=0x22AA44FF)
        (folder / "sub").mkdir()
        (folder / "sub" / "draft.md").write_text("# draft\n")

    def analyze(self):
        self.wait_css("[data-testid=folder-row]")
        self.click("Analyze folders")
        self.wait_text("Analysis summary", 90)
        self.wait_css(".plan-table tbody tr[data-index]")

    def test_analyze_review_apply_then_restore_from_history(self):
        before = tree_digest(self.launch_folder)
        self.analyze()
        self.wait_toast("Analysis complete")

        # Thumbnails for the photos.
        self.assertTrue(wait_for(lambda: self.js("return document.querySelectorAll('.plan-table img.thumb').length;") >= 2, 30),
                        "no thumbnails for the photos")
        self.assertTrue(self.js("return [...document.querySelectorAll('.plan-table img.thumb')].every(i => i.src.startsWith('data:image/'));"))

        # Change one item's category; the core sends the new plan back.
        self.set_value('select[aria-label="Category of notes.txt"]', "code")
        self.assertTrue(wait_for(lambda: self.js(ROW_CATEGORY, "notes.txt") == "code"))
        self.assertTrue(wait_for(lambda: "Code/" in self.js(
            "return document.querySelector('select[aria-label=\"Category of notes.txt\"]').closest('tr').querySelector('.dest-text').textContent;")))

        # Exclude one item.
        self.click_css('input[aria-label="Include <b>x<b>.txt"]')
        self.assertTrue(wait_for(lambda: self.js(
            "return document.querySelector('input[aria-label=\"Include <b>x<b>.txt\"]').closest('tr').classList.contains('excluded');")))

        # Bulk change over a search.
        self.set_value('input[placeholder="Search by name or destination…"]', "report")
        self.assertTrue(wait_for(lambda: self.js("return document.querySelectorAll('.plan-table tbody tr[data-index]').length;") == 2))
        self.set_value('select[aria-label="Bulk category"]', "archives")
        self.click("Apply to filtered (2)")
        self.wait_toast("Category updated for 2 files")
        self.assertTrue(wait_for(lambda: self.js(ROW_CATEGORY, "report-q1.txt") == "archives" and self.js(ROW_CATEGORY, "report-q2.txt") == "archives"))
        self.set_value('input[placeholder="Search by name or destination…"]', "")
        self.js("document.querySelector('.plan-table-wrap').scrollIntoView();")
        self.screenshot("plan-table")

        # Run it.
        self.click("Run organization")
        self.wait_text("Confirm organization")
        self.click("Yes, run")
        self.wait_text("Organization result", 90)
        self.wait_toast("Organization complete")
        self.assertNotEqual(tree_digest(self.launch_folder), before)
        self.assertTrue((self.launch_folder / "<b>x<b>.txt").exists(), "the excluded file stayed")
        self.assertFalse((self.launch_folder / "notes.txt").exists())
        self.screenshot("organize-result")

        # History lists it; search finds a file; restore brings the tree back.
        self.require("list_sessions")
        self.tab("history")
        self.wait_css("[data-testid=session-row]")
        self.assertIn("1 entries", self.body_text())
        self.set_value('input[placeholder="Search by filename or path across all sessions…"]', "holiday")
        self.wait_css("[data-testid=hit-row]")
        self.assertIn("holiday.jpg", self.body_text())
        self.click("Restore", css="[data-testid=session-row] button")
        self.wait_text("Restore files")
        self.click("Restore", css=".modal-foot button")
        self.wait_toast("Restore complete", 90)
        self.assertEqual(tree_digest(self.launch_folder), before, "the folder tree is not as it was before the run")
        self.wait_text("Restored")

        # Delete the entry.
        self.click_css('[aria-label="Delete entry from history"]')
        self.click("Delete", css=".modal-foot button")
        self.wait_toast("Entry removed from history")
        self.wait_text("0 entries")


class Deorganize(PageTestCase):
    def make_launch_folder(self, folder):
        for path in ["Documents/2021/a.txt", "Documents/2021/b.txt", "Images/c.txt", "Images/deep/er/d.txt", "a.txt"]:
            target = folder / path
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text(f"content of {path}\n")

    def test_deorganize_report_logs_and_undo(self):
        before = tree_digest(self.launch_folder)
        self.wait_css("[data-testid=folder-row]")
        self.require("deorganize_folders", {"folders": []})
        # Record the live log events the page receives.
        self.js("""
          const previous = window.__ordanexEvent;
          window.__deorgLog = [];
          window.__ordanexEvent = (name, payload) => { if (name === 'quorvane://deorganize-log') window.__deorgLog.push(payload); previous(name, payload); };
        """)
        self.click("Deorganize")
        self.wait_text("Deorganize Folder")
        self.assertEqual(self.js("return document.querySelectorAll('[aria-label=\"Remove from target list\"]').length;"), 0)
        self.click("Deorganize Now")
        self.wait_text("Deorganize Report", 90)
        self.wait_toast("Deorganize complete")
        self.assertTrue(self.js("return window.__deorgLog.length;") > 0, "no live log lines arrived")
        figures = self.js("return Object.fromEntries([...document.querySelectorAll('.figure')].map(f => [f.querySelector('.figure-label').textContent.trim(), f.querySelector('.figure-value').textContent]));")
        self.assertEqual(figures["Files Moved"], "4")
        self.assertTrue((self.launch_folder / "d.txt").exists())
        self.assertTrue((self.launch_folder / "a (1).txt").exists(), "the name collision was not disambiguated")
        self.click("Execution Log", exact=False)
        self.wait_css("[data-testid=report-log] .log-line")
        self.screenshot("deorganize-report")
        self.click("Undo Deorganize")
        self.wait_text("Deorganize has been fully undone", 90)
        self.assertEqual(tree_digest(self.launch_folder), before, "undo did not bring the nested tree back")


class DeorganizeThroughALink(PageTestCase):
    """~/Pictures is a link to a folder on another disk; the list names the link."""

    def make_launch_folder(self, folder):
        self.pictures = self.home / "disk" / "Pictures"
        for path in ["2024/trip/a.txt", "2024/trip/b.txt", "top.txt"]:
            target = self.pictures / path
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text(f"content of {path}\n")
        self.elsewhere = self.home / "elsewhere"
        (self.elsewhere / "deep").mkdir(parents=True)
        (self.elsewhere / "deep" / "kept.txt").write_text("not below Pictures\n")
        (self.pictures / "2024" / "elsewhere-link").symlink_to(self.elsewhere)
        (self.home / "Pictures").symlink_to(self.pictures)

    def launch_arguments(self):
        return [str(self.home / "Pictures")]

    def test_a_folder_listed_through_a_link_is_deorganized_where_it_leads(self):
        self.wait_css("[data-testid=folder-row]")
        self.click("Deorganize")
        self.wait_text("Deorganize Folder")
        self.click("Deorganize Now")
        self.wait_text("Deorganize Report", 90)
        self.wait_toast("Deorganize complete")
        self.assertNotIn("Deorganize failed", self.toasts())
        self.assertNotIn("Path is not a directory", self.body_text())
        self.assertEqual(sorted(p.name for p in self.pictures.iterdir() if p.is_file()), ["a.txt", "b.txt", "top.txt"])
        self.assertEqual((self.elsewhere / "deep" / "kept.txt").read_text(), "not below Pictures\n")
        self.assertTrue((self.pictures / "2024" / "elsewhere-link").is_symlink(), "the link below was entered")
        self.assertTrue((self.home / "Pictures").is_symlink())
        self.assertEqual(self.js("return document.querySelectorAll('[data-testid=logs-badge]').length;"), 0,
                         "an error was logged")
        self.screenshot("deorganize-through-a-link")


class CancelAnalysis(PageTestCase):
    def make_launch_folder(self, folder):
        for d in range(60):
            sub = folder / f"dir{d:02}"
            sub.mkdir()
            for i in range(500):
                (sub / f"file{i:03}.txt").write_text(f"{d} {i}")

    def test_escape_cancels_a_running_analysis(self):
        self.wait_css("[data-testid=folder-row]")
        # Escape goes at the analysis' first progress event: the analysis has
        # begun and, with 30,000 files, is far from its end.
        listening = self.session.execute_async("""
          const done = arguments[0];
          let inner = window.__ordanexEvent;
          const pressEscapeOnce = (event, payload) => {
            if (inner) inner(event, payload);
            if (event === 'quorvane://progress' && !window.__escapeAt) {
              window.__escapeAt = payload;
              window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));
            }
          };
          Object.defineProperty(window, '__ordanexEvent', {configurable: true, get: () => pressEscapeOnce,
                                                           set: v => { inner = v; }});
          window.webkit.messageHandlers.ordanex.postMessage({cmd: 'plugin:event|listen',
              args: {event: 'quorvane://progress', handler: 1}}).then(done, e => done(String(e)));
        """)
        self.assertIn('"ok":true', listening)
        self.click("Analyze folders")
        self.wait_toast("Operation cancelled", 90)
        self.assertNotEqual(self.js("return window.__escapeAt.phase;"), "done")
        self.assertNotIn("Analysis failed", self.toasts())
        self.assertNotIn("Analysis summary", self.body_text())


class ConfirmationByKeyboard(PageTestCase):
    def test_the_confirmation_holds_the_keyboard_and_enter_runs(self):
        self.wait_css("[data-testid=folder-row]")
        self.click("Analyze folders")
        self.wait_text("Analysis summary", 90)
        self.wait_css(".plan-table tbody tr[data-index]")
        # The user has tabbed to "Run organization" and presses Enter.
        self.js("arguments[0].focus();", self.js(FIND_JS, "button", "Run organization", True))
        press(self.session, KEY_ENTER)
        self.assertTrue(wait_for(lambda: self.focused()["dialog"] == "Confirm organization"), self.focused())
        self.assertEqual(self.focused(), {"label": "Yes, run", "inDialog": True, "dialog": "Confirm organization"})
        self.screenshot("confirm-dialog-focused")

        # Tab and Shift+Tab go round the dialog's two buttons; nothing behind it is ever reached.
        forward = []
        for _ in range(7):
            press(self.session, KEY_TAB)
            at = self.focused()
            self.assertTrue(at["inDialog"], f"Tab left the dialog for {at['label']!r}")
            forward.append(at["label"])
        self.assertEqual(forward, ["Cancel", "Yes, run"] * 3 + ["Cancel"])
        backward = []
        for _ in range(3):
            press(self.session, KEY_TAB, shift=True)
            at = self.focused()
            self.assertTrue(at["inDialog"], f"Shift+Tab left the dialog for {at['label']!r}")
            backward.append(at["label"])
        self.assertEqual(backward, ["Yes, run", "Cancel", "Yes, run"])

        # Escape closes it and gives the focus back to the button that opened it; Enter opens it again.
        press(self.session, KEY_ESCAPE)
        self.wait_no_text("Confirm organization")
        self.assertEqual(self.focused(), {"label": "Run organization", "inDialog": False, "dialog": None})
        press(self.session, KEY_ENTER)
        self.assertTrue(wait_for(lambda: self.focused()["label"] == "Yes, run"), self.focused())

        # Enter on the focused confirm button starts the run.
        press(self.session, KEY_ENTER)
        self.wait_text("Organization result", 90)
        self.wait_toast("Organization complete")
        self.assertFalse((self.launch_folder / "notes.txt").exists(), "the run did not move the file")

    def focused(self):
        return self.js(FOCUS_JS)
