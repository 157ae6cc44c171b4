"""The plan preview of thousands of files on the real program: the tree draws only the rows in view, its
first and last file are reached by scrolling, a click opens and closes a folder, and the tree made anew
opens as at the start; a row that holds the keyboard's focus keeps it while it is scrolled away, for
Tab, Enter and Space to go on from it; a bulk change that takes every file out of the category the table
is filtered by leaves the table on all categories, and excluding every file of it keeps the filter on show."""

import webdriver
from page_driver import FIND_JS, PageTestCase, wait_for
from user_input import KEY_END, KEY_ENTER, KEY_HOME, KEY_SPACE, KEY_TAB, press, resize

TREE = ".tree-box"

# The rows drawn in the tree box and the box's own figures.
TREE_JS = """
const box = document.querySelector('.tree-box');
if (!box) return null;
const rows = [...box.querySelectorAll('.tree-row')];
return {count: Number(box.getAttribute('data-count')), drawn: rows.length,
        names: rows.map(r => r.querySelector('strong').textContent),
        expanded: Object.fromEntries(rows.filter(r => r.hasAttribute('aria-expanded')).map(r => [r.querySelector('strong').textContent, r.getAttribute('aria-expanded')])),
        boxHeight: box.clientHeight};
"""

# Holds back the answers to bulk_set_category until the test calls each of window.__heldReplies.
HOLD_BULK_REPLY_JS = """
const handler = window.webkit.messageHandlers.ordanex;
// Held from the page: an object nothing holds may be collected and handed anew without the wrapper below.
window.__heldHandler = handler;
const post = handler.postMessage.bind(handler);
window.__heldReplies = [];
handler.postMessage = (message) => {
  const sent = post(message);
  if (message.cmd !== 'bulk_set_category') return sent;
  return new Promise((resolve, reject) => window.__heldReplies.push(() => sent.then(resolve, reject)));
};
"""

BULK_BUTTON_JS = """
const button = [...document.querySelectorAll('.bulk-bar button')][0];
return {text: button.textContent.trim(), disabled: button.disabled, spinner: !!button.querySelector('.spin')};
"""


class PlanViewsCase(PageTestCase):
    def real_click(self, css, text):
        """A click in the window on the element of `css` that reads `text`."""
        element = self.js(FIND_JS, css, text, True)
        self.assertIsNotNone(element, f"no {css} {text!r}")
        self.session.click(element[webdriver.ELEMENT_KEY])

    def tree_shots(self, name, css=TREE, block="center"):
        """The tree box (or what `css` finds) in the middle of the window, at each size."""
        for width, height in ((1040, 680), (1320, 860)):
            resize(self.session, width, height)
            self.assertTrue(wait_for(lambda: self.js("return window.innerWidth;") == width))
            self.js("document.querySelector(arguments[0]).scrollIntoView({block: arguments[1]});", css, block)
            self.settle()
            self.screenshot(f"{name}-{width}x{height}")

    def choose(self, select_css, value):
        self.session.click(self.session.find(f'{select_css} option[value="{value}"]'))


class PlanTreeCase(PlanViewsCase):
    """A launch folder of FILES PDFs in ten subfolders, each file a name of its own."""
    FILES = 0

    def make_launch_folder(self, folder):
        for n in range(self.FILES):
            sub = folder / f"scans {n % 10}"
            sub.mkdir(exist_ok=True)
            (sub / f"doc-{n:04}.pdf").write_bytes(b"%PDF-1.4\n%" + str(n).encode() + b"\n")

    def tree(self):
        return self.js(TREE_JS)

    def click_row(self, name):
        self.real_click(f"{TREE} .tree-row strong", name)

    def scroll_tree(self, where):
        self.js("const box = document.querySelector(arguments[0]); box.scrollTop = arguments[1] === 'end' ? box.scrollHeight : 0;",
                TREE, where)


class PlanTreeOfThousands(PlanTreeCase):
    FILES = 3000

    def test_the_tree_draws_what_is_in_view_scrolls_to_every_file_and_toggles(self):
        self.wait_css("[data-testid=folder-row]")
        self.choose('select[aria-label="Structure"]', "flat")
        self.assertTrue(wait_for(lambda: self.value("get_settings")["useSubcategories"] is False))
        self.click("Analyze folders")
        self.wait_text("Analysis summary", 120)
        self.wait_css(".plan-table tbody tr[data-index]")
        self.wait_toast("Analysis complete")
        self.dismiss_toasts()
        self.real_click(".card-actions button", "Tree")
        self.wait_css(f"{TREE} .tree-row", 60)

        # The folder and every file, open by the rule; only what the box shows (and a few rows around) is drawn.
        first = self.tree()
        bound = first["boxHeight"] // 32 + 1 + 2 * 8
        self.assertLessEqual(first["drawn"], bound, f"{first['drawn']} rows drawn")
        self.assertEqual(first["count"], 1 + self.FILES)
        folder = first["names"][0]
        self.assertEqual(first["expanded"], {folder: "true"})
        self.assertEqual(first["names"][:2], [folder, "doc-0000.pdf"])
        self.tree_shots("plan-tree-top")

        # The last file by scrolling to the end; the rows drawn stay as few.
        self.scroll_tree("end")
        self.assertTrue(wait_for(lambda: "doc-2999.pdf" in self.tree()["names"]), self.tree())
        end = self.tree()
        self.assertLessEqual(end["drawn"], bound, end)
        self.assertNotIn("doc-0000.pdf", end["names"])
        self.click_row("doc-2999.pdf")  # a file: the click changes nothing
        self.assertEqual(self.tree()["count"], 1 + self.FILES)
        self.tree_shots("plan-tree-end")

        # Back at the top, a click closes the folder and another opens it again.
        self.scroll_tree("top")
        self.assertTrue(wait_for(lambda: folder in self.tree()["names"]), self.tree())
        self.click_row(folder)
        self.assertTrue(wait_for(lambda: self.tree()["names"] == [folder]), self.tree())
        self.assertEqual(self.tree()["expanded"], {folder: "false"})
        self.click_row(folder)
        self.assertTrue(wait_for(lambda: self.tree()["names"][:2] == [folder, "doc-0000.pdf"]), self.tree())
        self.assertLessEqual(self.tree()["drawn"], bound)

        # Closed again, then the table and the tree anew: open as at the start.
        self.click_row(folder)
        self.assertTrue(wait_for(lambda: self.tree()["names"] == [folder]), self.tree())
        self.real_click(".card-actions button", "Table")
        self.wait_css(".plan-table tbody tr[data-index]", count=60)
        self.real_click(".card-actions button", "Tree")
        self.assertTrue(wait_for(lambda: (self.tree() or {}).get("expanded") == {folder: "true"}), self.tree())


class PlanTreeKeyboard(PlanTreeCase):
    FILES = 300

    # The tree row that holds the focus: its name and whether the box shows it.
    FOCUS_JS = """
    const el = document.activeElement, box = document.querySelector('.tree-box');
    if (!el || !el.classList.contains('tree-row')) return {name: null, tag: el ? el.tagName : null};
    const r = el.getBoundingClientRect(), b = box.getBoundingClientRect();
    return {name: el.querySelector('strong').textContent, inView: r.bottom > b.top && r.top < b.bottom,
            expanded: el.getAttribute('aria-expanded'), scrollTop: box.scrollTop};
    """

    def focused_row(self):
        return self.js(self.FOCUS_JS)

    def press_to(self, key, where):
        """Presses End or Home and waits until the box has scrolled all the way (the keys may scroll smoothly)."""
        press(self.session, key)
        at = ("const b = document.querySelector(arguments[0]);"
              "return arguments[1] === 'end' ? b.scrollTop + b.clientHeight >= b.scrollHeight - 1 : b.scrollTop === 0;")
        self.assertTrue(wait_for(lambda: self.js(at, TREE, where)), f"the tree did not scroll to its {where}")

    def test_the_focused_row_keeps_the_focus_while_scrolled_away(self):
        self.wait_css("[data-testid=folder-row]")
        self.choose('select[aria-label="Structure"]', "flat")
        self.assertTrue(wait_for(lambda: self.value("get_settings")["useSubcategories"] is False))
        self.click("Analyze folders")
        self.wait_text("Analysis summary", 120)
        self.wait_toast("Analysis complete")
        self.dismiss_toasts()
        self.real_click(".card-actions button", "Tree")
        self.wait_css(f"{TREE} .tree-row", 60)
        folder = self.tree()["names"][0]
        self.js("document.querySelector(arguments[0]).scrollIntoView({block: 'center'});", TREE)

        # From the Tree button, Tab reaches the folder, the tree's first row.
        self.js("[...document.querySelectorAll('.card-actions button')].find(b => b.textContent.trim() === 'Tree').focus();")
        press(self.session, KEY_TAB)
        self.assertTrue(wait_for(lambda: self.focused_row()["name"] == folder), self.focused_row())

        # End scrolls the box to the last file; the folder, out of view, keeps the focus, and Home is back at it.
        self.press_to(KEY_END, "end")
        self.assertTrue(wait_for(lambda: "doc-0299.pdf" in self.tree()["names"]), self.tree())
        away = self.focused_row()
        self.assertEqual((away["name"], away.get("inView")), (folder, False), away)
        self.assertLessEqual(self.tree()["drawn"], self.tree()["boxHeight"] // 32 + 1 + 2 * 8 + 3)
        self.press_to(KEY_HOME, "top")
        self.assertTrue(wait_for(lambda: self.focused_row().get("inView")), self.focused_row())
        self.assertEqual(self.focused_row()["name"], folder)

        # Scrolled away again, Space and Enter act on the folder: closed, then opened.
        for key in (KEY_SPACE, KEY_ENTER):
            self.press_to(KEY_END, "end")
            self.assertTrue(wait_for(lambda: self.focused_row().get("inView") is False), self.focused_row())
            press(self.session, key)
            self.assertTrue(wait_for(lambda: self.tree()["count"] == 1), f"{key!r}: {self.tree()}")
            self.assertEqual(self.focused_row().get("expanded"), "false", self.focused_row())
            press(self.session, key)
            self.assertTrue(wait_for(lambda: self.tree()["count"] == 1 + self.FILES), f"{key!r}: {self.tree()}")
            self.assertEqual(self.focused_row().get("expanded"), "true", self.focused_row())

        # Tab goes on from the folder to its first file, which comes into view.
        self.press_to(KEY_END, "end")
        self.assertTrue(wait_for(lambda: self.focused_row().get("inView") is False), self.focused_row())
        press(self.session, KEY_TAB)
        self.assertTrue(wait_for(lambda: self.focused_row()["name"] == "doc-0000.pdf"), self.focused_row())
        self.assertTrue(wait_for(lambda: self.focused_row().get("inView")), self.focused_row())
        self.tree_shots("plan-tree-focus")


class FilterAfterBulkChange(PlanViewsCase):
    def make_launch_folder(self, folder):
        for i in range(8):
            (folder / f"face-{i}.ttf").write_bytes(b"\x00\x01\x00\x00" + bytes(96))
        for i in range(5):
            (folder / f"notes-{i}.txt").write_text(f"notes {i}\n")

    def option_text(self, css):
        return self.js("const s = document.querySelector(arguments[0]); return s.selectedIndex < 0 ? null : s.options[s.selectedIndex].textContent;", css)

    def test_a_bulk_change_that_empties_the_filtered_category_falls_back_to_all(self):
        self.wait_css("[data-testid=folder-row]")
        self.click("Analyze folders")
        self.wait_text("Analysis summary", 120)
        self.wait_css(".plan-table tbody tr[data-index]", count=13)
        self.choose('select[aria-label="Category filter"]', "fonts")
        self.assertTrue(wait_for(lambda: self.option_text('select[aria-label="Category filter"]') == "Fonts (8)"))
        self.choose('select[aria-label="Bulk category"]', "documents")
        self.dismiss_toasts()
        # The core's answer is held back, as a change over many files keeps it: the button shows it is at work.
        self.js(HOLD_BULK_REPLY_JS)
        self.real_click("button", "Apply to filtered (8)")
        self.assertTrue(wait_for(lambda: self.js("return window.__heldReplies.length;") == 1))
        working = self.js(BULK_BUTTON_JS)
        self.assertEqual(working, {"text": "Applying…", "disabled": True, "spinner": True}, working)
        self.tree_shots("plan-bulk-applying", ".bulk-bar", "center")
        self.js("window.__heldReplies.forEach(answer => answer());")
        self.wait_toast("Category updated for 8 files")

        filter_css = 'select[aria-label="Category filter"]'
        self.assertTrue(wait_for(lambda: self.option_text(filter_css) == "All categories"),
                        f"the filter shows {self.option_text(filter_css)!r}")
        self.assertEqual(self.js("return document.querySelector(arguments[0]).value;", filter_css), "all")
        self.assertEqual(self.js("return document.querySelectorAll('.plan-table tbody tr[data-index]').length;"), 13)
        self.assertIn("Apply to filtered (13)", self.body_text())
        self.assertNotIn("No files match the filters.", self.body_text())
        self.assertEqual(self.js("return [...document.querySelectorAll(arguments[0] + ' option')].map(o => o.textContent);", filter_css),
                         ["All categories", "Documents (13)"])

    def test_excluding_every_file_of_the_filtered_category_keeps_it_in_the_select(self):
        filter_css = 'select[aria-label="Category filter"]'
        options = lambda: self.js("return [...document.querySelectorAll(arguments[0] + ' option')].map(o => o.textContent);", filter_css)
        self.wait_css("[data-testid=folder-row]")
        self.click("Analyze folders")
        self.wait_text("Analysis summary", 120)
        self.wait_css(".plan-table tbody tr[data-index]", count=13)
        self.choose(filter_css, "fonts")
        self.assertTrue(wait_for(lambda: self.option_text(filter_css) == "Fonts (8)"))
        self.wait_toast("Analysis complete")
        self.dismiss_toasts()
        self.real_click("button", "Deselect page")

        # The eight fonts stay in the table, excluded, and the select names the filter in force.
        self.assertTrue(wait_for(lambda: self.js("return document.querySelectorAll('.plan-table tbody tr.excluded').length;") == 8))
        self.assertTrue(wait_for(lambda: self.option_text(filter_css) == "Fonts (0)"),
                        f"the filter shows {self.option_text(filter_css)!r}")
        self.assertEqual(self.js("return document.querySelector(arguments[0]).value;", filter_css), "fonts")
        self.assertEqual(self.js("return document.querySelector('[data-testid=page-range]').textContent;"), "1–8 of 8")
        self.assertIn("Select page", self.body_text())
        self.tree_shots("plan-filter-excluded", ".plan-table-wrap", "start")

        # Another filter picked: a category without included files is no longer offered.
        self.choose(filter_css, "all")
        self.assertTrue(wait_for(lambda: options() == ["All categories", "Documents (5)"]), options())
        self.wait_css(".plan-table tbody tr[data-index]", count=13)
