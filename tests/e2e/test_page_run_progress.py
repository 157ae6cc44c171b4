"""What the window shows while a run goes on, on the real program with real clicks and keys: a copy of
2,000 files of 1 MB with full-hash verification shows its transfer as "Copying files", then the flush and
the verification as such, with Cancel no longer offered; a cancel pressed when the panel reads half-way
stops the run there. And the structure option takes effect on files the scan cache knows: "Main
categories only" plans no subcategory folder after a new analysis with the cache on."""

import os

from page_driver import PageTestCase, wait_for
from user_input import KEY_ENTER, press, resize

FILES = 2000
MIB = 1 << 20

# Keeps every state the progress panel and the Cancel button go through, in order, in window.__panel:
# {title, count, cancel: "active" | "disabled" | "none"}; a state is kept when any of them changes.
WATCH_PANEL_JS = """
window.__panel = [];
const look = () => {
  const title = document.querySelector('[data-testid=progress-title]');
  const count = document.querySelector('[data-testid=progress-card] .progress-count');
  const cancel = [...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Cancel' && !b.closest('.modal'));
  const state = {title: title ? title.textContent : null, count: count ? count.textContent : null,
                 cancel: cancel ? (cancel.disabled ? 'disabled' : 'active') : 'none'};
  const last = window.__panel[window.__panel.length - 1];
  if (!last || last.title !== state.title || last.count !== state.count || last.cancel !== state.cancel) window.__panel.push(state);
};
window.__panelObserver && window.__panelObserver.disconnect();
window.__panelObserver = new MutationObserver(look);
window.__panelObserver.observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true,
                                               attributeFilter: ['disabled']});
look();
"""

# Resolves once the panel shows the title arguments[0] with at least arguments[1] files handled.
AWAIT_PANEL_JS = """
const [title, atLeast, done] = arguments;
const reached = () => {
  const shown = document.querySelector('[data-testid=progress-title]');
  const count = document.querySelector('[data-testid=progress-card] .progress-count');
  if (!shown || shown.textContent !== title || !count) return null;
  const processed = Number(count.textContent.split('/')[0].replace(/[^0-9]/g, ''));
  return processed >= atLeast ? count.textContent : null;
};
const check = () => { const at = reached(); if (at) { observer.disconnect(); done(at); } };
const observer = new MutationObserver(check);
observer.observe(document.body, {subtree: true, childList: true, characterData: true});
check();
"""

# Whether the element arguments[0] selects stands whole in the window.
IN_SIGHT_JS = """
const r = document.querySelector(arguments[0]).getBoundingClientRect();
return r.top >= 0 && r.bottom <= window.innerHeight;
"""


def handled(count_text):
    """The files handled in a panel count such as "1,020 / 2,000" or "0 files"."""
    return int(count_text.split("/")[0].replace(",", "").replace("files", "").strip())


class CopyRun(PageTestCase):
    """2,000 files of 1 MB in 20 folders, copied with full-hash verification."""

    def make_launch_folder(self, folder):
        block = os.urandom(MIB)
        for n in range(FILES):
            sub = folder / f"batch {n % 20:02}"
            sub.mkdir(exist_ok=True)
            # Each file its own content: its number, then the shared megabyte.
            (sub / f"scan-{n:04}.txt").write_bytes(f"{n:08}".encode() + block[8:])

    def setUp(self):
        super().setUp()
        self.session.set_timeouts(script_ms=300000)
        settings = self.value("get_settings")
        settings.update({"operation": "copy", "verifyAfterExecute": True, "verifyFullHash": True,
                         "duplicateHashMode": "full", "detectDuplicates": False, "cleanupEmptyDirs": False})
        self.value("save_settings", {"settings": settings})
        self.restart()
        self.session.set_timeouts(script_ms=300000)

    def real_click(self, text, css="button"):
        """Clicks the element as a user does: WebDriver's element click, at the element's place on screen."""
        element = self.session.find_all(css)
        for handle in element:
            if self.session.text(handle).strip() == text:
                self.session.click(handle)
                return
        self.fail(f"no {css} {text!r}")

    def analyze_and_confirm(self):
        self.wait_css("[data-testid=folder-row]")
        self.real_click("Analyze folders")
        self.wait_text("Run organization", 300)
        self.dismiss_toasts()
        self.real_click("Run organization")
        self.wait_text("Confirm organization")
        self.js(WATCH_PANEL_JS)
        self.real_click("Yes, run")

    def panel_states(self):
        return self.js("return window.__panel;")

    def copies(self):
        organized = self.launch_folder / "Organized"
        return sum(len(files) for _, _, files in os.walk(organized)) if organized.exists() else 0

    def test_the_verification_shows_without_cancel_and_a_cancel_at_half_way_stops_the_run(self):
        # One home for both runs: its 2,000 files of 1 MB take long to write on a busy disk.
        resize(self.session, 1320, 860)
        self.analyze_and_confirm()
        self.session.execute_async(AWAIT_PANEL_JS, "Copying files", 1)
        self.screenshot("run-copying-1320x860")
        # During the verification: its own title and count, and no Cancel to press.
        shown = self.session.execute_async(AWAIT_PANEL_JS, "Verifying files", 1)
        self.screenshot("run-verifying-1320x860")
        self.wait_toast("Organization complete", 300)
        self.screenshots("run-complete")
        self.assertEqual(self.copies(), FILES)

        states = [s for s in self.panel_states() if s["title"]]
        titles = [s["title"] for s in states]
        self.assertEqual(titles[0], "Copying files", states[:3])
        self.assertNotIn("Moving files", titles)
        self.assertIn("Verifying files", titles, states[-10:])
        self.assertTrue(shown.endswith("/ 2,000"), shown)
        first_verify = titles.index("Verifying files")
        # The transfer comes first, then the flush and the verification: no transfer shows after them.
        self.assertNotIn("Copying files", titles[first_verify:])
        if "Writing copies to disk" in titles:
            self.assertLess(titles.index("Writing copies to disk"), first_verify)
        for state in states:
            self.assertEqual(state["cancel"], "active" if state["title"] == "Copying files" else "disabled", state)
        # The copies and the verification count up and never go back; the verification counts towards all the
        # files and is the last stage shown.
        for title in ("Copying files", "Verifying files"):
            counts = [handled(s["count"]) for s in states if s["title"] == title]
            self.assertEqual(counts, sorted(counts), title)
        for state in states[first_verify:]:
            self.assertTrue(state["count"].endswith(f"/ {FILES:,}"), state)
        self.assertEqual(titles[-1], "Verifying files", states[-3:])
        # The run's last count and its completion reach the page in one go, and the completion takes the panel
        # away: what the verification came to is read in the completion, not in a last painted count.
        self.assertIn(f"{FILES} files organized · {FILES} verified.", " ".join(self.js(
            "return [...document.querySelectorAll('.toast')].map(t => t.textContent);")))
        self.assertNotIn("could be cancelled", self.body_text())

        # The same files again, cancelled when the panel reads half-way. The first copies are put out of the
        # folder: identical copies already at their destinations would be left out of the plan.
        self.dismiss_toasts()
        self.click("Close")
        os.rename(self.launch_folder / "Organized", self.launch_folder.parent / "first-copies")
        resize(self.session, 1040, 680)
        self.analyze_and_confirm()
        self.session.execute_async(AWAIT_PANEL_JS, "Copying files", FILES // 4)
        self.screenshot("run-copying-1040x680")
        # Started from the plan below them, the run's panel and its Cancel are brought into sight in the small window.
        self.assertTrue(self.js(IN_SIGHT_JS, "[data-testid=progress-card]"), "the progress panel is out of sight")
        self.assertTrue(self.js(IN_SIGHT_JS, ".options-actions .btn-danger"), "Cancel is out of sight")
        half = self.session.execute_async(AWAIT_PANEL_JS, "Copying files", FILES // 2)
        self.real_click("Cancel")
        # The verification that follows a cancelled run shows too, with no Cancel.
        self.session.execute_async(AWAIT_PANEL_JS, "Verifying files", 1)
        self.screenshot("run-verifying-after-cancel-1040x680")
        self.wait_toast("Organization cancelled", 300)
        copied = self.copies()
        self.assertGreaterEqual(copied, handled(half))
        self.assertLess(copied, FILES, f"the cancel pressed at {half} did not stop the run")
        organized = self.js(
            "return [...document.querySelectorAll('.stat-tile')].find(t => t.textContent.includes('Organized'))"
            ".querySelector('.stat-value').textContent;")
        self.assertEqual(int(organized.replace(",", "")), copied)
        self.assertNotIn("could be cancelled", self.body_text())
        self.screenshots("run-cancelled-result")


class MainCategoriesOnly(PageTestCase):
    """Files the classifier gives subcategories: unknown kinds by their extension."""

    def make_launch_folder(self, folder):
        for name in ["a.xyz", "b.xyz", "c.qqq", "notes.txt"]:
            (folder / name).write_text(f"content of {name}\n")

    def destinations(self):
        return self.js("return [...document.querySelectorAll('.plan-table .dest-text')].map(e => e.textContent);")

    def analyze_with_keys(self):
        """Tabs to "Analyze folders" from where the focus is and presses Enter, as a keyboard user does."""
        self.js("document.activeElement && document.activeElement.blur && document.activeElement.blur();")
        button = self.js("return [...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Analyze folders');")
        self.js("arguments[0].focus();", button)
        press(self.session, KEY_ENTER)
        self.wait_toast("Analysis complete", 90)
        self.wait_css(".plan-table tbody tr[data-index]", count=4)

    def test_main_categories_only_takes_effect_on_cached_files(self):
        self.wait_css("[data-testid=folder-row]")
        self.analyze_with_keys()
        self.assertTrue(wait_for(lambda: any("/XYZ/" in d for d in self.destinations())), self.destinations())
        self.dismiss_toasts()
        # Served by the cache while the options stay.
        self.analyze_with_keys()
        self.assertIn("(4 from cache)", self.body_text())
        self.dismiss_toasts()

        self.session.click(self.session.find('select[aria-label="Structure"] option[value="flat"]'))
        self.assertTrue(wait_for(lambda: self.value("get_settings")["useSubcategories"] is False))
        # The plan on show follows the switch at once.
        self.assertTrue(wait_for(lambda: not any("/XYZ/" in d or "/QQQ/" in d for d in self.destinations())),
                        self.destinations())

        # A new analysis classifies afresh what the cache holds with subcategories...
        self.analyze_with_keys()
        self.assertNotIn("from cache", self.body_text())
        destinations = self.destinations()
        self.assertEqual(len(destinations), 4)
        self.assertFalse([d for d in destinations if "/XYZ/" in d or "/QQQ/" in d], destinations)
        self.dismiss_toasts()
        # ...and the cache then serves the new classification.
        self.analyze_with_keys()
        self.assertIn("(4 from cache)", self.body_text())
        self.assertFalse([d for d in self.destinations() if "/XYZ/" in d or "/QQQ/" in d], self.destinations())

        self.real_run()
        self.assertTrue((self.launch_folder / "Organized" / "Other" / "a.xyz").exists(),
                        sorted(str(p.relative_to(self.launch_folder)) for p in self.launch_folder.rglob("*")))
        self.assertFalse((self.launch_folder / "Organized" / "Other" / "XYZ").exists())

    def real_run(self):
        self.session.click([b for b in self.session.find_all("button") if self.session.text(b).strip() == "Run organization"][0])
        self.wait_text("Confirm organization")
        press(self.session, KEY_ENTER)
        self.wait_toast("Organization complete", 90)
