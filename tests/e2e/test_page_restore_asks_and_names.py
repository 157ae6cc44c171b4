"""A restore says what it needs and what holds it: a sealed run's restore after a restart asks for the vault
password in the dialog a sealed run uses (also after a preset turned the sensitive category off, and the
vault password stays reachable in Settings); a restore that a later run holds names that run once, as
History shows it, and the logged lines name it the same way."""

from page_driver import PageTestCase, wait_for, write_jpeg_with_exif
from user_input import KEY_ENTER, press, retype, type_keys

PASSWORD_FIELD = 'input[placeholder="Vault password"]'
SWITCH = 'input[role=switch][aria-label="{}"]'

# The message of the newest toast titled arguments[0].
TOAST_JS = """
const toast = [...document.querySelectorAll('.toast')].reverse().find(t => t.querySelector('.toast-title').textContent === arguments[0]);
return toast ? toast.textContent : null;
"""

ROW_JS = "return document.querySelector(`[data-testid=session-row][data-session-id=\"${arguments[0]}\"]`);"


class SealedRestore(PageTestCase):
    PASSWORD = "correct horse battery"

    def make_launch_folder(self, folder):
        # With the sensitive category on, documents count as sensitive; the photo does not.
        (folder / "secret-plans.txt").write_text("the plain secret\n")
        write_jpeg_with_exif(folder / "photo.jpg")

    def test_a_sealed_restore_after_a_restart_asks_for_the_password_then_restores(self):
        self.wait_css("[data-testid=folder-row]")
        self.tab("settings")
        for switch, key in (("Enable sensitive category", "sensitiveEnabled"), ("Encrypt sensitive files", "encryptSensitiveFiles")):
            self.click_css(SWITCH.format(switch))
            self.assertTrue(wait_for(lambda key=key: self.value("get_settings")[key]))
        self.set_value('input[aria-label="New vault password"]', self.PASSWORD)
        self.click("Set password")
        self.wait_toast("Vault password updated")
        self.tab("organize")
        self.click("Analyze folders")
        self.wait_toast("Analysis complete", 90)
        self.click("Run organization")
        self.wait_text("Unlock sensitive vault")
        self.set_value(PASSWORD_FIELD, self.PASSWORD)
        self.click("Unlock")
        self.click("Yes, run")
        self.wait_toast("Organization complete", 90)
        self.assertEqual([p.name for p in self.launch_folder.rglob("*.vault")], ["secret-plans.txt.vault"])

        # After a restart, a built-in preset turns the sensitive category off; the vault password stays
        # reachable, since the sealed run still needs it.
        self.restart()
        self.wait_css("[data-testid=folder-row]")
        self.tab("settings")
        self.wait_css("[data-testid=preset-row]")
        self.js("""
          const row = [...document.querySelectorAll('[data-testid=preset-row]')].find(r => r.textContent.includes('Downloads cleanup'));
          [...row.querySelectorAll('button')].find(b => b.textContent.trim() === 'Apply').click();
        """)
        self.assertTrue(wait_for(lambda: self.value("get_settings")["sensitiveEnabled"] is False))
        self.wait_css('input[aria-label="New vault password"]')
        self.wait_css("[data-testid=vault-kept]")
        self.screenshots("vault-kept-after-preset", prepare=lambda: self.js(
            "document.querySelector('[data-testid=vault-kept]').scrollIntoView({block: 'center'});"))

        # The restore asks in the same dialog: a wrong password keeps it, Enter with the right one restores.
        self.require("list_sessions")
        self.tab("history")
        self.wait_css("[data-testid=session-row]")
        self.click("Restore", css="[data-testid=session-row] button")
        self.click("Restore", css=".modal-foot button")
        self.wait_text("Unlock sensitive vault", 90)
        self.assertTrue(wait_for(lambda: self.js("return document.activeElement && document.activeElement.placeholder;") == "Vault password"))
        self.assertNotIn("Restore failed", self.toasts())
        type_keys(self.session, PASSWORD_FIELD, "wrong password" + KEY_ENTER)
        self.wait_toast("Wrong vault password")
        self.assertIn("Unlock sensitive vault", self.body_text())
        self.assertTrue((self.launch_folder / "secret-plans.txt").exists() is False, "a wrong password restored")
        self.screenshots("restore-asks-for-the-vault-password")
        retype(self.session, PASSWORD_FIELD, self.PASSWORD, end=KEY_ENTER)
        self.wait_toast("Restore complete", 90)
        self.wait_no_text("Unlock sensitive vault")
        self.assertEqual((self.launch_folder / "secret-plans.txt").read_text(), "the plain secret\n")
        self.assertNotIn("Restore failed", self.toasts())
        # Asking for the password is no fault of the program: Logs shows no error for it.
        errors = self.value("get_logs", {"minLevel": "ERROR", "limit": 1000, "afterId": 0})
        self.assertEqual([e for e in errors if "password" in str(e)], [], errors)


class HeldByALaterRun(PageTestCase):
    def make_launch_folder(self, folder):
        for i in range(5):
            (folder / f"note-{i}.txt").write_text(f"note {i}\n")

    def test_the_restore_names_the_later_run_as_history_shows_it(self):
        self.wait_css("[data-testid=folder-row]")
        self.click("Analyze folders")
        self.wait_toast("Analysis complete", 90)
        self.click("Run organization")
        self.click("Yes, run")
        self.wait_toast("Organization complete", 90)
        # A later run moves the organized files on: a deorganize brings them up to the folder itself.
        self.click("Deorganize")
        self.click("Deorganize Now")
        self.wait_text("Deorganize Report", 90)
        self.click("Done")
        sessions = self.value("list_sessions")
        self.assertEqual(len(sessions), 2)
        earlier, later = sorted(sessions, key=lambda s: s["createdAt"])

        self.tab("history")
        self.wait_css("[data-testid=session-row]", count=2)
        # Each row as it reads: its title (the time), its files, size and kind, and its destination.
        rows = {}
        for session in (earlier, later):
            shown = self.js(ROW_JS, session["id"])
            self.assertTrue(shown)
            title = self.js("return arguments[0].querySelector('.session-title').textContent.trim();", shown)
            subs = self.js("return [...arguments[0].querySelectorAll('.session-sub')].map(e => e.textContent.trim());", shown)
            files, size, kind = subs[0].split(" · ")
            rows[session["id"]] = {"head": f"{kind} of {title} · {files}", "size": size, "destination": subs[1]}
        # The later run is named by its own row: its time and its own file count, and where the run just
        # restored reads the same (both in one minute, with as many files), what tells the two rows apart.
        mine, other = rows[later["id"]], rows[earlier["id"]]
        named = mine["head"]
        if other["head"] == mine["head"]:
            named += f" · {mine['size']}" if other["size"] != mine["size"] else f" · {mine['destination']}"
        self.assertNotEqual(named, other["head"])
        self.dismiss_toasts()
        self.js("arguments[0].querySelector('[data-focus=restore]').click();", self.js(ROW_JS, earlier["id"]))
        self.click("Restore", css=".modal-foot button")
        self.wait_toast("Partial restore", 90)
        message = self.js(TOAST_JS, "Partial restore")
        self.assertIn("0 files restored, 5 failed.", message)
        self.assertIn(f"A later run holds them: restore the {named} from History first.", message)
        self.assertEqual(message.count(named), 1, message)
        self.assertNotIn(later["id"], message)
        self.screenshots("restore-held-by-a-later-run")

        logged = [entry["message"] + " " + str(entry.get("fields", "")) for entry in self.value("get_logs", {"minLevel": "ERROR", "limit": 1000, "afterId": 0})]
        held = [line for line in logged if "A later session (" in line]
        self.assertTrue(held, logged)
        for line in held:
            self.assertIn(f"A later session ({named})", line)
            self.assertNotIn(later["id"], line)
