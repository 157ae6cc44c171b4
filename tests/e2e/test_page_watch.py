"""The watched folder on the real program, with the settings saved as a user leaves them (watch on, a
watched folder, auto-execute on): watching resumes when the program starts; photos dropped while a run
goes on, and just after it ends, are organized without any further change in the folder, each once; a
watched folder that is removed or renamed away is reported and nothing is left watching it; a download written
in pieces beside the empty file a browser keeps at its final name is organized once it has ended, once and whole,
in move and in copy mode."""

import os
import shutil
import threading

from harness import wait_until
from page_driver import wait_for
from watch_page import SWITCH, WatchedFolderCase, inotify_watched_inodes


class WatchedFolder(WatchedFolderCase):
    def test_stored_watch_resumes_at_start_and_organizes_dropped_photos(self):
        self.start_with_stored_watch()
        self.assertTrue(wait_for(lambda: self.value("get_app_info")["watchFolder"] == str(self.inbox)),
                        "get_app_info reports no watched folder after the start")
        names = self.make_photos(3, "resume")
        self.drop(names)
        self.assertTrue(wait_for(lambda: self.organized_names() == names, 120),
                        f"organized {self.organized_names()}, loose {self.loose()}")
        self.wait_toast("Quick organize complete", 60)
        self.wait_all_settled()
        self.assertEqual(self.loose(), [])
        sessions = self.sessions()
        self.assertEqual([s["fileCount"] for s in sessions], [3], sessions)
        self.screenshot("watch-resumed")

    def test_a_stored_folder_that_cannot_be_watched_is_one_warning(self):
        self.start_with_stored_watch()
        self.assertTrue(self.end_session(), "the program did not quit")
        gone = self.inbox
        shutil.rmtree(gone)
        self.restart()
        self.wait_css("[data-testid=folder-row]")
        self.assertIsNone(self.value("get_app_info")["watchFolder"])
        warnings = [e for e in self.logs("WARN") if e["message"] == "cannot resume watching the folder"]
        self.assertEqual(len(warnings), 1, warnings)
        self.assertEqual(warnings[0]["level"], "WARN")
        self.assertIn(str(gone), str(warnings[0]))
        self.tab("logs")
        self.wait_text("cannot resume watching the folder")
        self.screenshot("watch-not-resumed")

    def test_photos_dropped_during_and_just_after_a_run_are_organized_once(self):
        self.start_with_stored_watch()
        self.assertTrue(wait_for(lambda: self.value("get_app_info")["watchFolder"] == str(self.inbox)))
        burst = self.make_photos(500, "burst")
        during = self.make_photos(5, "during")
        after = self.make_photos(3, "after")

        # While the burst's run moves files (its first file is in the organized folder), five more arrive.
        moving = threading.Event()

        def drop_while_moving():
            organized = self.inbox / "Organized"
            if wait_until(lambda: organized.exists() and any(p.is_file() for p in organized.rglob("*")), 120, 0.001):
                self.drop(during)
            moving.set()

        dropper = threading.Thread(target=drop_while_moving)
        dropper.start()
        self.drop(burst)
        dropper.join()
        self.assertTrue(moving.is_set())
        # Three more just after the run's reply reached the page.
        self.assertTrue(wait_for(lambda: self.quick_calls()[1] >= 1, 300), f"the first run never answered: {self.probe()}")
        self.drop(after)

        everything = sorted(burst + during + after)
        self.assertTrue(wait_for(lambda: self.organized_names() == everything, 300),
                        f"loose {self.loose()}; organized {len(self.organized_names())} of {len(everything)}")
        self.wait_all_settled()
        self.assertEqual(self.loose(), [])
        self.assertEqual(self.organized_names(), everything, "a file was organized twice or renamed")
        sessions = self.sessions()
        counts = [s["fileCount"] for s in sessions]
        print(f"sessions {counts}, probe {self.probe()}")
        self.assertEqual(sum(counts), len(everything), "a file was moved in two sessions")
        self.assertNotIn(0, counts, "a session was made of nothing")
        probe = self.probe()
        self.assertEqual(probe["calls"].get("apply_plan", 0), 0)
        titles = probe["toasts"]
        self.assertNotIn("Quick organize failed", titles)
        self.assertNotIn("Analysis ready (auto-execute skipped)", titles)
        self.assertEqual(titles.count("Quick organize complete"), len(sessions))
        self.screenshot("watch-during-and-after")

    def test_a_removed_watched_folder_is_reported_and_nothing_is_left_watching(self):
        self.start_with_stored_watch()
        self.assertTrue(wait_for(lambda: self.value("get_app_info")["watchFolder"] == str(self.inbox)))
        (self.inbox / "sub").mkdir()
        inodes = {self.inbox.stat().st_ino, (self.inbox / "sub").stat().st_ino}
        self.assertTrue(wait_for(lambda: inodes <= inotify_watched_inodes(self.app_pid)), "the Inbox is not watched")
        self.tab("settings")
        self.wait_text("Appearance")

        shutil.rmtree(self.inbox)
        stopped = "watched folder removed or renamed, watching stopped"
        self.assertTrue(wait_for(lambda: [e for e in self.logs("ERROR") if e["message"] == stopped], 60),
                        "no ERROR line for the removed folder")
        errors = [e for e in self.logs("ERROR") if e["message"] == stopped]
        self.assertEqual(len(errors), 1, errors)
        self.assertIn(str(self.inbox), str(errors[0]))
        self.assertTrue(wait_for(lambda: self.value("get_app_info")["watchFolder"] is None))
        self.assertFalse(inodes & inotify_watched_inodes(self.app_pid), "the removed folder is still watched")
        self.wait_css("[data-testid=logs-badge]")
        self.tab("logs")
        self.wait_text(stopped)
        self.screenshot("watch-folder-removed")

        # Made again, the switch off and on watches it again, as it always did.
        self.inbox.mkdir()
        self.tab("settings")
        self.click_css(SWITCH.format("Watch folder"))
        self.assertTrue(wait_for(lambda: not self.value("get_settings")["watchEnabled"]))
        self.click_css(SWITCH.format("Watch folder"))
        self.wait_toast("Watch folder started")
        self.assertTrue(wait_for(lambda: self.value("get_app_info")["watchFolder"] == str(self.inbox)))
        names = self.make_photos(2, "again")
        self.drop(names)
        self.assertTrue(wait_for(lambda: self.organized_names() == names, 120), f"loose {self.loose()}")

        # Renamed away: reported the same way, and the renamed tree is not watched.
        self.wait_all_settled()
        moved = self.home / "Inbox-old"
        os.rename(self.inbox, moved)
        self.assertTrue(wait_for(lambda: len([e for e in self.logs("ERROR") if e["message"] == stopped]) == 2, 60))
        self.assertTrue(wait_for(lambda: self.value("get_app_info")["watchFolder"] is None))
        moved_inodes = {p.stat().st_ino for p in [moved, *moved.rglob("*")] if p.is_dir()}
        self.assertFalse(moved_inodes & inotify_watched_inodes(self.app_pid), "the renamed folder is still watched")


class ADownloadInPieces(WatchedFolderCase):
    """A browser's download into the watched folder: an empty file at the final name, the bytes written into
    NAME.part piece by piece, the part renamed over the name at the end."""

    def look_answered(self, looks):
        """Waits until the page has started a look after `looks` and it has answered; returns the count."""
        self.assertTrue(wait_for(lambda: self.quick_calls()[0] > looks and self.quick_calls()[0] == self.quick_calls()[1],
                                 120), f"no look answered: {self.probe()}")
        return self.quick_calls()[0]

    def check_download(self, operation):
        self.start_watching(operation=operation)
        self.make_photos(1, "download")
        whole = (self.staging / "download-0000.jpg").read_bytes()
        final = self.inbox / "holiday.jpg"
        part = self.inbox / "holiday.jpg.part"
        final.write_bytes(b"")
        pieces = [whole[i:i + len(whole) // 3 + 1] for i in range(0, len(whole), len(whole) // 3 + 1)]
        looks = 0
        with open(part, "wb") as f:
            for piece in pieces:
                f.write(piece)
                f.flush()
                # The watch looks at the folder while the download is under way, and leaves both files be.
                looks = self.look_answered(looks)
                self.assertEqual(self.loose(), ["holiday.jpg", "holiday.jpg.part"])
                self.assertEqual(self.organized_names(), [])
        os.rename(part, final)
        self.assertTrue(wait_for(lambda: self.organized_names() == ["holiday.jpg"], 120),
                        f"organized {self.organized_names()}, loose {self.loose()}, {self.probe()}")
        self.wait_all_settled()
        organized = next((self.inbox / "Organized").rglob("holiday.jpg"))
        self.assertEqual(organized.read_bytes(), whole)
        self.assertEqual(self.loose(), ["holiday.jpg"] if operation == "copy" else [])
        sessions = self.sessions()
        self.assertEqual([(s["fileCount"], s["totalBytes"]) for s in sessions], [(1, len(whole))], sessions)
        titles = self.probe()["toasts"]
        self.assertEqual(titles.count("Quick organize complete"), 1, titles)
        self.assertNotIn("Analysis ready (auto-execute skipped)", titles)
        self.assert_no_failure_toasts()

        # Nothing holds the watch back afterwards: the next photo is organized as any.
        photo = self.make_photos(1, "later")
        self.drop(photo)
        self.assertTrue(wait_for(lambda: self.organized_names() == sorted(["holiday.jpg"] + photo), 120),
                        f"organized {self.organized_names()}, loose {self.loose()}")
        self.wait_all_settled()
        self.assertEqual(len(self.sessions()), 2)
        self.assertNotIn("Analysis ready (auto-execute skipped)", self.probe()["toasts"])
        self.screenshots(f"watch-download-{operation}")

    def test_a_download_moved_once_it_ends(self):
        self.check_download("move")

    def test_a_download_copied_once_it_ends(self):
        self.check_download("copy")
