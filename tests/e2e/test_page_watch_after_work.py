"""The watched folder keeps what waited and leaves what the user left, on the real program with the watch saved as
a user leaves it (watch on, auto-execute on), driven with real clicks and keys:
- a photo that arrives while History's restore dialog, the deorganize dialog or a plan is on show waits, and is
  organized once the undo or the deorganize the user then starts has ended, in a session of its own;
- the user's run over the watched folder itself, with one file left out, in move and in copy mode: the core
  reports none of the run's own changes, so no look follows it, the file left out stays where it is and the
  run's result card stays; a photo dropped during the run is the one change reported, and the folder is looked
  at after the run: after a move the photo is organized, the result card still in place; after a copy the
  copies just made stand at their destinations as their originals' identical twins, so the look leaves them out
  and copies the photo, once, with no numbered copy of anything."""


from page_driver import wait_for, write_jpeg_with_exif
from user_input import KEY_ENTER, press
from watch_page import LEFT_OUT, NESTED_NOTE, NOTES, PHOTOS, LeavesOneOutCase, WatchedFolderCase, make_notes_folder



class WatchKeepsWhatWaited(WatchedFolderCase):
    """The Inbox is watched; the user works on the launch folder, which holds three notes and a nested one."""

    def make_launch_folder(self, folder):
        make_notes_folder(folder)

    def photo_waits(self, tag):
        """Drops a photo into the Inbox and waits until the page has had its event; the photo stays loose."""
        seen = self.watch_events()
        photo = self.make_photos(1, tag)
        self.drop(photo)
        self.assertTrue(wait_for(lambda: self.watch_events() > seen, 60), "the page had no watch event")
        self.assertEqual(self.loose(), photo)
        return photo

    def assert_organized_alone(self, photo):
        """The photo is organized, by one quick organize of the watch, in a session of its own."""
        self.assertTrue(wait_for(lambda: self.organized_names() == photo, 120), f"loose {self.loose()}")
        self.assertTrue(wait_for(lambda: self.quick_calls() == (1, 1), 60), self.probe())
        inbox_sessions = [s["fileCount"] for s in self.sessions() if s["outputRoot"].startswith(str(self.inbox))]
        self.assertEqual(inbox_sessions, [1])
        self.assertEqual(self.probe()["toasts"].count("Quick organize complete"), 1, self.probe())
        self.assert_no_failure_toasts()

    def deorganize_with_the_keyboard(self):
        """The deorganize dialog is open: it runs with the keyboard and brings the notes to the folder's root."""
        self.run_deorganize_dialog_with_keys()
        self.assertEqual(sorted(p.name for p in self.launch_folder.iterdir() if p.is_file()),
                         sorted(NOTES + ["nested.txt"]))

    def test_a_photo_that_arrives_while_historys_restore_dialog_is_open_is_organized_after_the_undo(self):
        self.start_watching()
        self.press_button("Analyze folders")
        self.wait_text("Analysis summary", 90)
        self.press_button("Run organization")
        self.press_button("Yes, run")
        self.wait_text("Organization result", 90)
        self.press_button("History", "button.tab-button")
        self.wait_css("[data-testid=session-row]")
        self.press_button("Restore", "[data-testid=session-row] button")
        self.assertTrue(wait_for(lambda: self.focused() == {"label": "Restore", "dialog": "Restore files"}, 30), self.focused())

        photo = self.photo_waits("restore")
        press(self.session, KEY_ENTER)
        self.wait_toast("Restore complete", 90)
        self.assertEqual(sorted(p.relative_to(self.launch_folder).as_posix() for p in self.launch_folder.rglob("*") if p.is_file()),
                         sorted(NOTES + [NESTED_NOTE]))
        self.assert_organized_alone(photo)
        self.assertEqual([s["reverted"] for s in self.sessions() if s["outputRoot"].startswith(str(self.launch_folder))], [True])
        self.screenshots("watch-after-restore")

    def test_a_photo_that_arrives_while_the_deorganize_dialog_is_open_is_organized_after_the_deorganize(self):
        self.start_watching()
        self.press_button("Deorganize")
        photo = self.photo_waits("deorganize")
        self.deorganize_with_the_keyboard()
        self.assert_organized_alone(photo)

    def test_a_photo_that_arrives_while_a_plan_is_on_show_is_organized_after_the_deorganize_that_follows(self):
        self.start_watching()
        self.press_button("Analyze folders")
        self.wait_text("Analysis summary", 90)
        photo = self.photo_waits("plan")
        self.press_button("Deorganize")
        self.deorganize_with_the_keyboard()
        self.assert_organized_alone(photo)
        self.screenshots("watch-after-deorganize-beside-plan")


class RunOverTheWatchedFolder(LeavesOneOutCase):
    """The launch folder is the watched folder; it holds fifty photos and keep.jpg, which the user leaves out."""

    def check_no_look_follows(self, operation):
        self.run_leaving_one_out(operation)
        # The core reported none of the run's changes, so there is nothing a look could follow.
        self.assertEqual(self.recorded("quorvane://watch"), [])
        self.assertEqual(self.quick_calls(), (0, 0))
        self.assertEqual(self.organized_names(), sorted(PHOTOS))
        self.assertEqual(self.loose(), [LEFT_OUT] if operation == "move" else sorted(PHOTOS + [LEFT_OUT]))
        self.assert_result_card_kept()
        self.screenshots(f"watched-folder-run-{operation}")

    def drop_a_photo_during_the_run(self, operation):
        """A photo arrives while the run goes on; the page's one look follows the run. Returns the photo."""
        photo = self.make_photos(1, "arrived")
        self.run_leaving_one_out(operation, dropped=photo)
        self.assertTrue(wait_for(lambda: self.quick_calls() == (1, 1), 120), self.probe())
        # The photo's arrival is the only change reported: the run's own moves and copies are not.
        paths = {event["path"] for event in self.recorded("quorvane://watch")}
        self.assertEqual(paths, {str(self.inbox / photo[0])})
        self.assert_no_failure_toasts()
        return photo[0]

    def test_a_move_during_which_nothing_arrived_is_followed_by_no_look(self):
        self.check_no_look_follows("move")

    def test_a_copy_during_which_nothing_arrived_is_followed_by_no_look(self):
        self.check_no_look_follows("copy")

    def test_a_photo_dropped_during_a_move_is_organized_after_it(self):
        photo = self.drop_a_photo_during_the_run("move")
        self.assertTrue(wait_for(lambda: photo in self.organized_names(), 60), f"loose {self.loose()}")
        self.assertEqual(self.probe()["toasts"].count("Quick organize complete"), 1, self.probe())
        self.assert_result_card_kept()

    def test_a_photo_dropped_during_a_copy_is_copied_after_it_once(self):
        photo = self.drop_a_photo_during_the_run("copy")
        self.assertTrue(wait_for(lambda: photo in self.organized_names(), 60), f"organized {self.organized_names()}")
        toasts = self.probe()["toasts"]
        self.assertEqual(toasts.count("Quick organize complete"), 1, toasts)
        self.assertNotIn("Analysis ready (auto-execute skipped)", toasts)
        self.assertEqual(self.organized_names().count(photo), 1)
        self.assertEqual([name for name in self.organized_names() if "(2)" in name], [])
        self.assert_result_card_kept()
        self.screenshots("watched-folder-copy-then-photo")


class UndoAndDeorganizeInTheWatchedFolder(WatchedFolderCase):
    """The launch folder is the watched folder; it holds a photo two folders down."""

    def make_launch_folder(self, folder):
        (folder / "Nested" / "deeper").mkdir(parents=True)
        write_jpeg_with_exif(folder / "Nested" / "deeper" / "nested.jpg", color=0x44556677)

    def setUp(self):
        super().setUp()
        self.inbox = self.launch_folder

    def test_a_deorganize_and_its_undo_report_none_of_their_own_moves(self):
        self.start_watching()
        self.press_button("Deorganize")
        self.assertTrue(wait_for(lambda: self.focused()["label"] == "Deorganize Now", 30), self.focused())
        press(self.session, KEY_ENTER)
        self.wait_text("Deorganize Report", 120)
        self.assertEqual(self.loose(), ["nested.jpg"])
        self.press_button("Undo Deorganize")
        self.wait_text("Deorganize has been fully undone", 120)
        self.press_button("Done")
        self.wait_no_text("Deorganize Report")
        self.assertTrue((self.launch_folder / "Nested" / "deeper" / "nested.jpg").is_file())
        self.assertEqual(self.recorded("quorvane://watch"), [])
        self.assertEqual(self.quick_calls(), (0, 0))
