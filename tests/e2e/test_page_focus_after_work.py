"""The keyboard keeps its place after every long operation: at 1040x680, with keys only, Analyze, Run,
Restore and Deorganize (and their dialogs) leave the focus on the control that started them or on the next
one that makes sense, never on the page body."""

from page_driver import FIND_JS, PageTestCase, wait_for
from user_input import KEY_ENTER, KEY_TAB, press, resize

# The focused control, named by its accessible name or its text; None for the page body.
FOCUSED_JS = """
const el = document.activeElement;
if (!el || el === document.body) return null;
const row = el.closest('[data-testid=session-row]');
return {name: el.getAttribute('aria-label') || el.textContent.trim(), inSidebar: !!el.closest('.sidebar'),
        row: row ? row.getAttribute('data-session-id') : null};
"""


# The small window last: the keys go on at 1040x680 after each screenshot.
AT_BOTH_ENDING_SMALL = ((1320, 860), (1040, 680))


class FocusAfterWork(PageTestCase):
    def make_launch_folder(self, folder):
        for name in ["notes.txt", "report.txt", "draft.md"]:
            (folder / name).write_text(f"{name}\n")
        (folder / "Old" / "deep").mkdir(parents=True)
        (folder / "Old" / "deep" / "kept.txt").write_text("kept\n")

    def focused(self):
        return self.js(FOCUSED_JS)

    def focus(self, text):
        """The user has tabbed to the button `text`."""
        self.js("arguments[0].focus();", self.js(FIND_JS, "button", text, True))
        self.assertEqual(self.focused()["name"], text)

    def wait_focus(self, name):
        self.assertTrue(wait_for(lambda: (self.focused() or {}).get("name") == name, 60),
                        f"the focus is on {self.focused()!r}, not on {name!r}")

    def test_the_focus_stays_in_place_after_each_long_operation(self):
        resize(self.session, 1040, 680)
        self.wait_css("[data-testid=folder-row]")

        # Analyze: its plan's Run takes the focus.
        self.focus("Analyze folders")
        press(self.session, KEY_ENTER)
        self.wait_toast("Analysis complete", 90)
        self.wait_focus("Run organization")
        self.screenshots("focus-after-analyze", AT_BOTH_ENDING_SMALL)

        # Run, through its confirmation: the result's first action.
        press(self.session, KEY_ENTER)
        self.wait_focus("Yes, run")
        press(self.session, KEY_ENTER)
        self.wait_toast("Organization complete", 90)
        self.wait_focus("Close")
        self.assertFalse((self.launch_folder / "notes.txt").exists())
        press(self.session, KEY_TAB)
        self.assertFalse(self.focused()["inSidebar"], "Tab started again at the sidebar")
        self.screenshots("focus-after-run", AT_BOTH_ENDING_SMALL)

        # Restore from History: the restored row's next control.
        self.require("list_sessions")
        self.tab("history")
        self.wait_css("[data-testid=session-row]")
        session_id = self.js("return document.querySelector('[data-testid=session-row]').getAttribute('data-session-id');")
        self.js("document.querySelector('[data-testid=session-row] [data-focus=restore]').focus();")
        press(self.session, KEY_ENTER)
        self.wait_text("Restore files")
        self.wait_focus("Restore")
        self.assertTrue(self.js("return !!document.activeElement.closest('.modal');"))
        press(self.session, KEY_ENTER)
        self.wait_toast("Restore complete", 90)
        self.wait_focus("Delete entry from history")
        self.assertEqual(self.focused()["row"], session_id)
        self.assertTrue((self.launch_folder / "notes.txt").exists())
        self.screenshots("focus-after-restore", AT_BOTH_ENDING_SMALL)

        # Deorganize, through its dialog and its report: back on Deorganize.
        self.tab("organize")
        self.wait_css("[data-testid=folder-row]")
        self.focus("Deorganize")
        press(self.session, KEY_ENTER)
        self.wait_focus("Deorganize Now")
        press(self.session, KEY_ENTER)
        self.wait_text("Deorganize Report", 90)
        self.wait_focus("Done")
        press(self.session, KEY_ENTER)
        self.wait_no_text("Deorganize Report")
        self.wait_focus("Deorganize")
        self.assertTrue((self.launch_folder / "kept.txt").exists())
        self.screenshots("focus-after-deorganize", AT_BOTH_ENDING_SMALL)
