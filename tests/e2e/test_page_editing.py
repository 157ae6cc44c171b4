"""The page while a user types and while files move, on the real program: settings fields typed key by key
are saved as typed (a number once the field is left, a name with its inner blank), a rule's subcategory
too; a cancelled destination picker puts its select back; a run in the watched folder keeps its Cancel
button and progress to its end, and the watch reports none of its moves, so no analysis follows it."""

import json

import x11_window
from harness import wait_until
from page_driver import PageTestCase, read_json, wait_for
from user_input import KEY_ENTER, retype, type_keys

SWITCH = 'input[role=switch][aria-label="{}"]'
FIELD = 'input[aria-label="{}"]'


class TypedSettings(PageTestCase):
    def field_value(self, label):
        return self.js("return document.querySelector(arguments[0]).value;", FIELD.format(label))

    def test_fields_typed_key_by_key_keep_what_was_typed(self):
        self.wait_css("[data-testid=folder-row]")
        self.tab("settings")
        self.wait_text("Appearance")
        if not self.value("get_settings")["readContent"]:
            self.click_css(SWITCH.format("Read content"))
            self.wait_stored("readContent", True)

        # A number is saved once the field is left: no clamped intermediate value ("4" -> 1024) is kept.
        retype(self.session, FIELD.format("Content sample size (bytes)"), "4096")
        self.wait_stored("contentSampleBytes", 4096)
        self.assertEqual(self.field_value("Content sample size (bytes)"), "4096")
        retype(self.session, FIELD.format("Min confidence for auto-execute"), "0.9")
        self.wait_stored("watchMinConfidence", 0.9)
        self.assertEqual(self.field_value("Min confidence for auto-execute"), "0.9")
        # Enter ends the editing too, and the field then shows what the core saved.
        retype(self.session, FIELD.format("Content sample size (bytes)"), "4", end=KEY_ENTER)
        self.wait_stored("contentSampleBytes", 1024)
        self.assertTrue(wait_for(lambda: self.field_value("Content sample size (bytes)") == "1024"))

        # A name saved on every key keeps its inner blank.
        retype(self.session, FIELD.format("Organization folder name"), "My Files")
        self.wait_stored("organizedRootName", "My Files")
        self.assertEqual(self.field_value("Organization folder name"), "My Files")

        # A rule's subcategory, typed key by key, is stored with its blank.
        type_keys(self.session, FIELD.format("Rule name"), "Tax papers")
        type_keys(self.session, FIELD.format("Pattern"), "tax")
        retype(self.session, FIELD.format("Subcategory (optional)"), "Tax returns")
        self.assertEqual(self.field_value("Subcategory (optional)"), "Tax returns")
        self.click("Add rule", exact=False)
        self.wait_toast("Rule saved")
        stored = read_json(self.config_dir / "custom_rules.json")
        rules = stored["rules"] if isinstance(stored, dict) else stored
        self.assertEqual([(r["name"], r["subcategory"]) for r in rules], [("Tax papers", "Tax returns")])
        self.screenshot("settings-typed")

    def test_cancelled_destination_picker_puts_the_select_back(self):
        self.wait_css("[data-testid=folder-row]")
        self.assertIn(self.value("get_settings").get("customOutputDir"), (None, ""))
        self.tab("settings")
        self.wait_text("Appearance")
        select = 'select[aria-label="Where the structure is created"]'
        option = self.session.find(select + ' option[value="custom"]')
        self.session.click(option)
        closed = wait_until(lambda: x11_window.request_close(self.app_pid, "Select destination folder"), 30, 0.1)
        self.assertEqual(closed, 1, "the folder picker did not open")
        self.assertTrue(wait_for(lambda: self.js("return document.querySelector(arguments[0]).value;", select) == "inPlace"),
                        "the select kept showing the separate folder")
        self.assertEqual(self.value("get_settings")["outputMode"], "inPlace")
        self.assertIn("Organization folder name", self.body_text())
        self.screenshot("destination-picker-cancelled")


# Counts the page's calls by command name, every toast title that ever appears, and whether the running
# state (the Cancel button and the progress panel) was ever missing between two frames of a run.
WATCH_RUN_PROBE_JS = """
const handler = window.webkit.messageHandlers.ordanex;
// Held from the page: an object nothing holds may be collected and handed anew without the wrapper below.
window.__heldHandler = handler;
const post = handler.postMessage.bind(handler);
window.__calls = {};
handler.postMessage = (message) => { window.__calls[message.cmd] = (window.__calls[message.cmd] || 0) + 1; return post(message); };
window.__toasts = [];
new MutationObserver((records) => records.forEach(r => r.addedNodes.forEach(n => {
  if (n.nodeType !== 1) return;
  (n.matches('.toast') ? [n] : [...n.querySelectorAll('.toast')]).forEach(t => window.__toasts.push(t.textContent));
}))).observe(document.body, {childList: true, subtree: true});
"""

RUN_SAMPLER_JS = """
if (document.body.innerText.includes('Organization result')) throw new Error('a result is already on show');
window.__run = {changes: 0, missing: [], started: false, ended: false};
const cancelShown = () => [...document.querySelectorAll('button')].some(b => b.textContent.trim() === 'Cancel');
const progressShown = () => !!document.querySelector('[data-testid=progress-card]');
// The core's last progress event, phase "done", ends the progress display; the Cancel button stays.
const doneSent = () => (window.__recordedEvents || []).some(e => e.name === 'quorvane://progress' && e.payload && e.payload.phase === 'done');
const sampler = new MutationObserver(() => {
  const run = window.__run;
  if (document.body.innerText.includes('Organization result')) { run.ended = true; sampler.disconnect(); return; }
  if (cancelShown() && progressShown()) run.started = true;
  if (!run.started) return;
  run.changes += 1;
  if (!cancelShown()) run.missing.push('Cancel');
  if (!progressShown() && !doneSent()) run.missing.push('progress');
});
sampler.observe(document.body, {childList: true, subtree: true, characterData: true, attributes: true});
"""

FILES = 2000


class RunInWatchedFolder(PageTestCase):
    def make_launch_folder(self, folder):
        kinds = ["txt", "md", "csv", "json", "log"]
        for i in range(FILES):
            (folder / f"item-{i:04}.{kinds[i % len(kinds)]}").write_text(f"entry {i}\n")

    def test_run_keeps_its_running_state_and_is_followed_by_no_analysis(self):
        self.wait_css("[data-testid=folder-row]")
        settings = self.value("get_settings")
        settings.update({"watchFolder": str(self.launch_folder), "watchAutoAnalyze": True,
                         "watchAutoExecute": False, "watchEnabled": False})
        self.value("save_settings", {"settings": settings})
        self.restart()
        self.wait_css("[data-testid=folder-row]")
        self.tab("settings")
        self.click_css(SWITCH.format("Watch folder"))
        self.wait_toast("Watch folder started")
        self.tab("organize")
        self.click("Analyze folders")
        self.wait_text("Analysis summary", 300)
        self.dismiss_toasts()

        self.record_events()
        self.js(WATCH_RUN_PROBE_JS)
        self.click("Run organization")
        self.wait_text("Confirm organization")
        self.js(RUN_SAMPLER_JS)
        self.click("Yes, run")
        if self.js("return !window.__run.ended;"):
            self.screenshot("watched-run-in-progress")
        self.assertTrue(wait_until(lambda: self.js("return window.__run.ended;"), 600, 0.5), "the run did not end")
        self.wait_toast("Organization complete", 60)
        self.screenshot("watched-run-ended")

        run = self.js("return window.__run;")
        calls = self.js("return window.__calls;")
        titles = self.js("return window.__toasts;")
        events = len(self.recorded("quorvane://watch"))
        print(f"watch events {events}, page changes during the run {run['changes']}, calls {json.dumps(calls)}, toasts {titles}")
        # The core reports none of the run's own moves: there is nothing an analysis could follow.
        self.assertEqual(events, 0, "the run's own moves were reported")
        self.assertTrue(run["started"] and run["changes"] > 0, run)
        self.assertEqual(run["missing"], [], "the Cancel button or the progress panel went away during the run")
        self.assertEqual(calls.get("apply_plan"), 1)
        self.assertEqual(calls.get("analyze_folders", 0), 0, "an analysis followed the run")
        self.assertFalse([t for t in titles if "Analysis failed" in t], titles)
        self.assertTrue([t for t in titles if t.startswith("Organization complete")], titles)
        moved = sum(1 for _ in (self.launch_folder / "Organized").rglob("item-*"))
        self.assertEqual(moved, FILES)
