"""The keyboard keeps its place after every long operation: at 1040x680, with keys only, Analyze, Run,
Restore and Deorganize (and their dialogs) leave the focus on the control that started them or on the next
one that makes sense, never on the page body. Nor does a control that goes away take the focus with it: a
toast that closes while its Close holds the focus, or the Remove of the last folder in the list."""

from page_driver import FIND_JS, PageTestCase, wait_for
from user_input import KEY_ENTER, KEY_TAB, press, resize

# The focused control, named by its accessible name or its text; None for the page body.
FOCUSED_JS = """
const el = document.activeElement;
if (!el || el === document.body) return null;
const row = el.closest('[data-testid=session-row]');
return {name: el.getAttribute('aria-label') || el.textContent.trim(), inSidebar: !!el.closest('.sidebar'),
        inToast: !!el.closest('.toast'), row: row ? row.getAttribute('data-session-id') : null};
"""

# The user has tabbed onto the Close of the toast titled arguments[0], from the control named arguments[1]:
# done only while both hold, in one go; gives the toast's id, else null.
FOCUS_TOAST_JS = """
const [title, from] = arguments;
const toast = [...document.querySelectorAll('.toast')].find(t => t.querySelector('.toast-title').textContent === title);
const el = document.activeElement;
if (!toast || !el || (el.getAttribute('aria-label') || el.textContent.trim()) !== from) return null;
toast.querySelector('.toast-close').focus();
return document.activeElement.closest('.toast') === toast ? toast.getAttribute('data-toast-id') : null;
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
        """The focus comes to the page's control `name` (a toast's Close of that name does not count)."""
        self.assertTrue(wait_for(lambda: (self.focused() or {}).get("name") == name and not self.focused()["inToast"], 60),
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
        # Tab goes on from the result's Close, not back to the sidebar. It may reach the run's toast, which
        # may close under it at any moment: the focus then goes back to a control, never to the page body.
        press(self.session, KEY_TAB)
        after_tab = self.focused()
        self.assertIsNotNone(after_tab, "Tab left nothing focused")
        self.assertFalse(after_tab["inSidebar"], "Tab started again at the sidebar")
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

    def test_a_toast_that_closes_under_the_focus_hands_it_back(self):
        resize(self.session, 1040, 680)
        self.wait_css("[data-testid=folder-row]")

        # The user tabs from Run onto the toast of the analysis and stays there: the toast closes by its time
        # and the focus goes back to Run.
        self.focus("Analyze folders")
        press(self.session, KEY_ENTER)
        toast_id = None

        def onto_the_toast():
            nonlocal toast_id
            toast_id = self.js(FOCUS_TOAST_JS, "Analysis complete", "Run organization")
            return toast_id is not None

        self.assertTrue(wait_for(onto_the_toast, 90), f"never on the analysis's toast from Run: {self.focused()!r}")
        self.assertTrue(self.focused()["inToast"])
        self.assertTrue(wait_for(lambda: not self.js("return !!document.querySelector(`[data-toast-id=\"${arguments[0]}\"]`);", toast_id), 60),
                        "the toast never closed")
        self.wait_focus("Run organization")

    def test_the_remove_of_the_last_folder_hands_the_focus_to_add_folder(self):
        resize(self.session, 1040, 680)
        self.wait_css("[data-testid=folder-row]")
        self.js("document.querySelector('[data-testid=folder-row] [aria-label=Remove]').focus();")
        self.assertEqual(self.focused()["name"], "Remove")
        press(self.session, KEY_ENTER)
        self.assertTrue(wait_for(lambda: self.js("return document.querySelectorAll('[data-testid=folder-row]').length;") == 0),
                        "the folder stayed in the list")
        self.wait_focus("Add folder")
        self.screenshots("focus-after-last-folder-removed", AT_BOTH_ENDING_SMALL)
        self.assertEqual(self.focused()["name"], "Add folder")
