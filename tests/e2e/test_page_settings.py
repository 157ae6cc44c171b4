"""The Settings tab on the real program: a change in each card reaches settings.json and survives a
restart; presets; user rules and their effect on a new analysis; the vault password with an encrypted
file restored after a restart, and Enter in its field; the file-manager entry; the watched folder."""

import os

from page_driver import FIND_JS, PageTestCase, wait_for, write_jpeg_with_exif
from user_input import KEY_ENTER, press, retype, type_keys

SWITCH = 'input[role=switch][aria-label="{}"]'
PASSWORD_FIELD = 'input[placeholder="Vault password"]'
FOCUSED_FIELD_JS = "return document.activeElement && document.activeElement.placeholder;"


class SettingsCards(PageTestCase):
    def test_a_change_in_each_card_is_kept_after_a_restart(self):
        self.wait_css("[data-testid=folder-row]")
        self.tab("settings")
        self.wait_text("Appearance")
        current = self.value("get_settings")
        changes = {}

        self.click_css('[data-theme-id="forest"]')
        changes["theme"] = "forest"
        self.wait_stored("theme", "forest")

        self.set_value('input[aria-label="Organization folder name"]', "Sorted")
        changes["organizedRootName"] = "Sorted"
        self.wait_stored("organizedRootName", "Sorted")

        retype(self.session, 'input[aria-label="Maximum subfolder depth"]', "7")
        changes["maxDepth"] = 7
        self.wait_stored("maxDepth", 7)

        self.set_value('input[aria-label="Ignored extensions"]', ".BAK")
        self.click_css('[aria-label="Add to Ignored extensions"]')
        changes["skipExtensions"] = current["skipExtensions"] + ["bak"]
        self.wait_stored("skipExtensions", changes["skipExtensions"])

        if current.get("detectDuplicates"):
            self.set_value('select[aria-label="Duplicate policy"]', "keepLargest")
            changes["duplicatePolicy"] = "keepLargest"
            self.wait_stored("duplicatePolicy", "keepLargest")

        self.click_css(SWITCH.format("Remove empty folders"))
        changes["cleanupEmptyDirs"] = not current["cleanupEmptyDirs"]
        self.wait_stored("cleanupEmptyDirs", changes["cleanupEmptyDirs"])

        self.set_value('input[aria-label="Skip filename patterns"]', "^~\\$.*")
        self.click_css('[aria-label="Add to Skip filename patterns"]')
        changes["skipFilenamePatterns"] = current["skipFilenamePatterns"] + ["^~\\$.*"]
        self.wait_stored("skipFilenamePatterns", changes["skipFilenamePatterns"])

        self.click_css(SWITCH.format("Enable sensitive category"))
        changes["sensitiveEnabled"] = not current["sensitiveEnabled"]
        self.wait_stored("sensitiveEnabled", changes["sensitiveEnabled"])

        self.click_css(SWITCH.format("Minimize to tray"))
        changes["minimizeToTray"] = not current["minimizeToTray"]
        self.wait_stored("minimizeToTray", changes["minimizeToTray"])

        # A pattern that does not compile is refused and the list comes back.
        self.set_value('input[aria-label="Excluded folder patterns"]', "[")
        self.click_css('[aria-label="Add to Excluded folder patterns"]')
        self.wait_toast("Failed to save setting")
        self.assertEqual(self.stored()["excludedDirPatterns"], current["excludedDirPatterns"])

        self.restart()
        self.wait_css("[data-testid=folder-row]")
        stored = self.stored()
        for key, value in changes.items():
            self.assertEqual(stored[key], value, key)
        shown = self.value("get_settings")
        for key, value in changes.items():
            self.assertEqual(shown[key], value, key)
        self.assertEqual(self.js("return document.documentElement.dataset.theme;"), "forest")


class PresetsAndRules(PageTestCase):
    def make_launch_folder(self, folder):
        (folder / "invoice-march.txt").write_text("an invoice\n")
        (folder / "notes.txt").write_text("notes\n")

    def category_of(self, name):
        return self.js("return (document.querySelector(`select[aria-label=\"Category of ${arguments[0]}\"]`) || {}).value;", name)

    def analyze(self):
        self.tab("organize")
        self.dismiss_toasts()
        self.click("Analyze folders")
        self.wait_toast("Analysis complete", 90)
        self.wait_css(".plan-table tbody tr[data-index]", count=2)

    def test_presets_save_apply_delete(self):
        self.wait_css("[data-testid=folder-row]")
        self.tab("settings")
        self.wait_css("[data-testid=preset-row]")
        builtin = self.js("return document.querySelectorAll('[data-testid=preset-row]').length;")
        self.set_value('input[placeholder="Preset name"]', " Deep scan ")
        self.set_value('input[placeholder="Description (optional)"]', "depth 3")
        self.click("Save current", exact=False)
        self.wait_toast("Preset saved")
        self.assertTrue(wait_for(lambda: self.js("return document.querySelectorAll('[data-testid=preset-row]').length;") == builtin + 1))
        self.assertIn("Deep scan", self.body_text())

        # Change a setting, then apply the preset: every key comes back, and it is marked active.
        retype(self.session, 'input[aria-label="Maximum subfolder depth"]', "3")
        self.assertTrue(wait_for(lambda: self.value("get_settings")["maxDepth"] == 3))
        self.js("""
          const row = [...document.querySelectorAll('[data-testid=preset-row]')].find(r => r.textContent.includes('Deep scan'));
          [...row.querySelectorAll('button')].find(b => b.textContent.trim() === 'Apply').click();
        """)
        self.wait_toast("Preset applied")
        self.assertTrue(wait_for(lambda: "Active" in self.js(
            "return [...document.querySelectorAll('[data-testid=preset-row]')].find(r => r.textContent.includes('Deep scan')).textContent;")))
        preset_id = self.value("get_settings")["activePresetId"]
        self.assertTrue(preset_id)
        self.assertNotEqual(self.value("get_settings")["maxDepth"], 3)

        self.js("""
          const row = [...document.querySelectorAll('[data-testid=preset-row]')].find(r => r.textContent.includes('Deep scan'));
          row.querySelector('[aria-label="Delete preset"]').click();
        """)
        self.wait_toast("Preset deleted")
        self.assertTrue(wait_for(lambda: "Deep scan" not in self.body_text()))

    def test_rules_add_disable_delete_change_a_new_analysis(self):
        self.wait_css("[data-testid=folder-row]")
        self.analyze()
        original = self.category_of("invoice-march.txt")
        self.assertNotEqual(original, "archives")

        self.tab("settings")
        self.wait_css('input[aria-label="Rule name"]')
        self.set_value('input[aria-label="Rule name"]', "Invoices to archives")
        self.set_value('input[aria-label="Pattern"]', "invoice")
        self.set_value('select[aria-label="Category"]', "archives")
        self.click("Add rule", exact=False)
        self.wait_toast("Rule saved")
        # Files classified before keep their cached classification until the cache is cleared.
        self.click("Clear scan cache")
        self.wait_css("[data-testid=rule-row]")
        rules = self.value("list_custom_rules")
        self.assertEqual(len(rules), 1)
        rule_id = rules[0]["id"]
        self.assertTrue(rule_id)

        self.analyze()
        self.assertEqual(self.category_of("invoice-march.txt"), "archives")
        self.assertEqual(self.category_of("notes.txt"), "documents")

        self.tab("settings")
        self.click("Disable", css="[data-testid=rule-row] button")
        self.wait_text("Disabled")
        self.click("Clear scan cache")
        rules = self.value("list_custom_rules")
        self.assertEqual([(r["id"], r["enabled"]) for r in rules], [(rule_id, False)])
        self.analyze()
        self.assertEqual(self.category_of("invoice-march.txt"), original)

        self.tab("settings")
        self.click_css('[data-testid=rule-row] [aria-label="Delete rule"]')
        self.wait_toast("Rule deleted")
        self.assertEqual(self.value("list_custom_rules"), [])


class VaultPassword(PageTestCase):
    PASSWORD = "correct horse battery"

    def make_launch_folder(self, folder):
        # With the sensitive category on, documents count as sensitive; the photo does not.
        (folder / "secret-plans.txt").write_text("the plain secret\n")
        write_jpeg_with_exif(folder / "photo.jpg")

    def turn_encryption_on(self):
        """Turns the sensitive category and its encryption on and sets the vault password, in the Settings tab."""
        self.wait_css("[data-testid=folder-row]")
        self.tab("settings")
        switch = 'input[role=switch][aria-label="{}"]'
        if not self.value("get_settings")["sensitiveEnabled"]:
            self.click_css(switch.format("Enable sensitive category"))
            self.assertTrue(wait_for(lambda: self.value("get_settings")["sensitiveEnabled"]))
        if not self.value("get_settings")["encryptSensitiveFiles"]:
            self.click_css(switch.format("Encrypt sensitive files"))
            self.assertTrue(wait_for(lambda: self.value("get_settings")["encryptSensitiveFiles"]))
        self.set_value('input[aria-label="New vault password"]', self.PASSWORD)
        self.click("Set password")
        self.wait_toast("Vault password updated")
        self.assertEqual(self.js("return document.querySelector('input[aria-label=\"New vault password\"]').value;"), "")
        # Another setting saved afterwards keeps the new hash.
        self.click_css(switch.format("Minimize to tray"))
        self.assertTrue(wait_for(lambda: self.value("get_settings")["sensitivePasswordHash"]))

    def test_encrypted_file_comes_back_after_a_restart(self):
        self.turn_encryption_on()
        self.tab("organize")
        self.click("Analyze folders")
        self.wait_toast("Analysis complete", 90)
        self.click("Run organization")
        self.wait_text("Unlock sensitive vault")
        self.set_value('input[placeholder="Vault password"]', "wrong password")
        self.click("Unlock")
        self.wait_toast("Wrong vault password")
        self.set_value('input[placeholder="Vault password"]', self.PASSWORD)
        self.click("Unlock")
        self.wait_text("Confirm organization")
        self.click("Yes, run")
        self.wait_text("Organization result", 90)
        self.assertFalse((self.launch_folder / "secret-plans.txt").exists())
        vaults = [p for p in self.launch_folder.rglob("*.vault")]
        self.assertEqual([p.name for p in vaults], ["secret-plans.txt.vault"], "the sensitive file was not sealed into one vault file")
        self.assertNotIn(b"the plain secret", vaults[0].read_bytes())

        self.restart()
        self.wait_css("[data-testid=folder-row]")
        self.assertTrue(self.value("unlock_sensitive_vault", {"password": self.PASSWORD}))
        self.require("list_sessions")
        self.tab("history")
        self.click("Restore", css="[data-testid=session-row] button")
        self.click("Restore", css=".modal-foot button")
        self.wait_toast("Restore complete", 90)
        self.assertEqual((self.launch_folder / "secret-plans.txt").read_text(), "the plain secret\n")

    def test_enter_in_the_password_field_unlocks_and_a_wrong_password_keeps_the_dialog(self):
        self.turn_encryption_on()
        self.tab("organize")
        self.click("Analyze folders")
        self.wait_toast("Analysis complete", 90)
        self.js("arguments[0].focus();", self.js(FIND_JS, "button", "Run organization", True))
        press(self.session, KEY_ENTER)
        self.assertTrue(wait_for(lambda: self.js(FOCUSED_FIELD_JS) == "Vault password"), "the password field has no focus")

        type_keys(self.session, PASSWORD_FIELD, "wrong password" + KEY_ENTER)
        self.wait_toast("Wrong vault password")
        self.assertIn("Unlock sensitive vault", self.body_text())
        self.assertEqual(self.js(FOCUSED_FIELD_JS), "Vault password", "the field lost the focus")
        self.assertEqual(self.js(f"return document.querySelector('{PASSWORD_FIELD}').value;"), "wrong password")
        self.screenshots("vault-wrong-password")

        retype(self.session, PASSWORD_FIELD, self.PASSWORD, end=KEY_ENTER)
        self.wait_text("Confirm organization")
        self.wait_no_text("Unlock sensitive vault")
        self.assertTrue(wait_for(lambda: self.js("return document.activeElement.textContent.trim();") == "Yes, run"))
        self.assertTrue((self.launch_folder / "secret-plans.txt").exists(), "a file moved before the run was confirmed")


class DesktopIntegration(PageTestCase):
    def desktop_files(self):
        found = []
        for folder, _, files in os.walk(self.home):
            for name in files:
                if name.endswith(".desktop"):
                    path = os.path.join(folder, name)
                    with open(path, errors="replace") as f:
                        if "ordanex" in f.read().lower():
                            found.append(path)
        return found

    def test_file_manager_entry_install_and_uninstall(self):
        self.wait_css("[data-testid=folder-row]")
        self.tab("settings")
        before = self.desktop_files()
        self.click("Install shell menu")
        self.wait_toast("Shell integration installed")
        self.assertTrue(wait_for(lambda: len(self.desktop_files()) > len(before)), "no desktop file appeared")
        self.click("Uninstall shell menu")
        self.wait_toast("Shell integration removed")
        self.assertTrue(wait_for(lambda: len(self.desktop_files()) == len(before)), "the desktop file stayed")

    def test_watched_folder_with_auto_analyze(self):
        watched = self.home / "Inbox"
        watched.mkdir()
        settings = self.value("get_settings")
        settings.update({"watchFolder": str(watched), "watchAutoAnalyze": True, "watchAutoExecute": False, "watchEnabled": False})
        self.value("save_settings", {"settings": settings})
        self.restart()
        self.wait_css("[data-testid=folder-row]")
        self.tab("settings")
        self.click_css('input[role=switch][aria-label="Watch folder"]')
        self.wait_toast("Watch folder started")
        self.assertTrue(wait_for(lambda: self.value("get_app_info")["watchFolder"] == str(watched)))
        # The file arrives whole, as one event: each event starts an analysis,
        # and a second one while the first runs would be refused.
        (self.home / "new-file.txt").write_text("arrived\n")
        os.rename(self.home / "new-file.txt", watched / "new-file.txt")
        self.wait_toast("Analysis complete", 60)
        rows = self.js("return [...document.querySelectorAll('[data-testid=folder-row] .folder-path')].map(e => e.textContent);")
        self.assertIn(str(watched), rows)
        self.wait_css('select[aria-label="Category of new-file.txt"]')
