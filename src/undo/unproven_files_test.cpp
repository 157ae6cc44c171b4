// An undo takes home only a file proven its session's. Where a later step
// took a file from one of its places (an edit an editor saved anew, a file
// a disk numbered anew, an older journal's move by copy and delete, a copy
// whose original went since) and its own is proven nowhere, it names that
// session and touches nothing; a disk that numbers its files anew at each
// mount (emulated through the seam: another disk, new inode numbers at each
// replug, no birth times) proves a file by its place, size and time, and
// by its content where the step that put it there read every byte; a vault
// file carried on is followed as any other, a file at its place never
// opened for it; a
// recovery never marks a file restored while it stands at both places; an
// undo that fetched a file home says where from, and no message tells of a
// return that did not happen.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "testing/clean_up_kill.hpp"
#include "undo/tree_state_testing.hpp"
#include "undo/undo_testing.hpp"
#include "vault/vault_file.hpp"

namespace ordanex {
namespace {

using tree_testing::file_contents;
using undo_testing::failure_texts;
using undo_testing::filled_in;

namespace fsys = std::filesystem;

// S1 moved (or copied) tree/in1/photo.jpg to D = tree/out/Images/photo.jpg
// and tree/in1/notes.txt to tree/out/Documents/notes.txt. `stick` is a disk
// of its own that numbers its files anew at each mount. Every run, undo and
// recovery goes through `fs`.
struct History {
  testing::TempDir base;
  testing::TempDir sessions;
  FaultyFileSystem fs;
  fsys::path tree = base / "tree";
  fsys::path stick = base / "stick";
  fsys::path photo = tree / "out/Images/photo.jpg";
  fsys::path notes = tree / "out/Documents/notes.txt";
  fsys::path secret = tree / "out/Sensitive/secret.txt.vault";
  std::string s1, s2, s3, s4;

  // With `sealed`, S1 also sealed tree/in1/secret.txt into `secret`.
  explicit History(FileOperation operation, bool sealed = false) {
    fs.number_anew_under(stick);
    fsys::create_directories(stick);
    write(tree / "in1/photo.jpg", "photo one");
    write(tree / "in1/notes.txt", "notes");
    std::vector<std::pair<fsys::path, fsys::path>> moves{{tree / "in1/photo.jpg", photo},
                                                         {tree / "in1/notes.txt", notes}};
    if (sealed) {
      write(tree / "in1/secret.txt", "the secret");
      moves.emplace_back(tree / "in1/secret.txt", secret);
    }
    s1 = apply(moves, operation);
  }
  static void write(const fsys::path& at, const std::string& content) {
    fsys::create_directories(at.parent_path());
    std::FILE* file = std::fopen(at.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }
  std::string apply(const std::vector<std::pair<fsys::path, fsys::path>>& moves,
                    FileOperation operation = FileOperation::kMove) {
    return undo_testing::apply_through(fs, sessions.path(), moves, operation);
  }
  // An editor saves the photo at D as most do: a new file renamed over it.
  void photo_saved_anew(const std::string& content) const {
    const fsys::path saved = photo.parent_path() / ".photo.jpg.tmp";
    write(saved, content);
    fsys::rename(saved, photo);
  }
  // S2 organizes out onto the stick: each file copied there and deleted
  // here (a vault file as a plain one).
  void carried_to_stick(FileOperation operation = FileOperation::kMove) {
    std::vector<std::pair<fsys::path, fsys::path>> moves{{photo, stick / "out/Images/photo.jpg"},
                                                         {notes, stick / "out/Documents/notes.txt"}};
    if (fsys::exists(secret)) moves.emplace_back(secret, stick / "out/Sensitive/secret.txt.vault");
    s2 = apply(moves, operation);
  }
  // S3 flattens the stick's out folder, a rename on the stick.
  void stick_flattened() {
    s3 = apply({{stick / "out/Images/photo.jpg", stick / "flat/photo.jpg"},
                {stick / "out/Documents/notes.txt", stick / "flat/notes.txt"}});
  }
  Result<UndoReport> undo(const std::string& session) {
    RecordingEventSink events;
    return undo_worker(sessions.path(), session, executor_testing::test_password(), events, fs);
  }
  // The user puts a file of their own at D, and S2's undo fails the photo.
  void s2_undo_failed_at_d() {
    write(photo, "the user's file");
    auto undone = undo(s2);
    ASSERT_TRUE(undone) << format_app_error(undone.error());
    ASSERT_EQ(undone->failed, 1u);
    ASSERT_TRUE(load_session_journal(sessions.path(), s2)->meta.reverted);
  }
  // S2 carries out onto the stick, its undo fails the photo (the user's
  // file at D), and the stick is plugged in again.
  void left_on_replugged_stick() {
    carried_to_stick();
    s2_undo_failed_at_d();
    fs.replug();
  }
  // Undoes `session` in a process killed just before the first removal of a
  // file on the stick (a file taken home across disks: its copy home stands),
  // then replugs the stick and recovers as a start-up does.
  void undo_killed_before_removal_on_stick(const std::string& session) {
    fs_testing::expect_killed_child([&] {
      const std::string on_stick = stick.string() + "/";
      fs.add_rule(
          FaultRule{.op = FsOp::kUnlink,
                    .matches = [on_stick](const FsCall& call) { return call.path.string().starts_with(on_stick); },
                    .before = [](const FsCall&) { ::kill(::getpid(), SIGKILL); }});
      (void)undo(session);
      ::_exit(0);
    });
    fs.replug();
    recover_interrupted_journals(sessions.path(), fs);
  }
  // The journal of `session` as an older version wrote it: without what a
  // step took from its source, nor the size and time of what it left; the
  // oldest ones without what it left at all.
  void as_older_journal(const std::string& session, bool oldest = false) const {
    auto journal = load_session_journal(sessions.path(), session);
    ASSERT_TRUE(journal);
    for (JournalEntry& entry : journal->entries) {
      entry.source_inode.reset();
      entry.source_born_ns.reset();
      entry.source_device.reset();
      entry.destination_size.reset();
      entry.destination_modified_ns.reset();
      if (oldest) {
        entry.destination_inode.reset();
        entry.destination_born_ns.reset();
      }
    }
    ASSERT_TRUE(save_session_journal_file(*session_journal_path(sessions.path(), session), *journal));
  }
  // The sessions on disk that none of s1, s2 and s3 names: those a
  // recovery made of a run killed before it gave its id.
  std::vector<std::string> recovered_sessions() const {
    std::vector<std::string> recovered;
    for (const auto& file : fsys::directory_iterator(sessions.path())) {
      const std::string id = file.path().stem().string();
      if (file.path().extension() == ".json" && id != s1 && id != s2 && id != s3) recovered.push_back(id);
    }
    return recovered;
  }
  std::string everything() const {
    return file_contents(tree, /*sealed_shown=*/true) + " | " + file_contents(stick, /*sealed_shown=*/true);
  }
};

TEST(UndoOfAFileProvenNowhere, NamesTheLaterSessionAndNeverTakesAnotherFile) {
  struct Step {
    int session;                        // 1 to 4
    std::vector<std::string> failures;  // "{S2}", "{S3}", "{S4}", "{tree}", "{stick}" filled in
    std::uint64_t restored = 0;
    bool reverted = true;
    bool killed = false;                   // killed before its first removal on the stick; replug; recovery
    std::function<void(History&)> before;  // what the user does first, if anything
  };
  struct Case {
    const char* name;
    FileOperation operation;
    std::function<void(History&)> later;  // later sessions, and what the user does
    std::vector<Step> steps;
    std::string files;    // the tree, then the stick, at the end (vault files shown sealed)
    bool sealed = false;  // S1 also sealed in1/secret.txt (History)
  };
  const std::string d = "{tree}/out/Images/photo.jpg";
  const std::string notes = "{tree}/out/Documents/notes.txt";
  const auto moved_on = [](const std::string& session, const std::string& from, const std::string& to) {
    return "INVALID_INPUT Invalid input: A later session (" + session + ") moved the file at " + from + " on to " + to +
           ": undo it first";
  };
  const std::string home = "in1/notes.txt=notes,in1/photo.jpg=photo one";
  // S2 carries out onto the stick, which is plugged in again; S3 flattens it.
  const auto replugged_and_flattened = [](History& h) {
    h.carried_to_stick();
    h.fs.replug();
    h.stick_flattened();
  };
  const Step named_s2{
      1,
      {moved_on("{S2}", notes, "{stick}/out/Documents/notes.txt"), moved_on("{S2}", d, "{stick}/out/Images/photo.jpg")},
      0,
      false};
  const Step named_s3{
      1, {moved_on("{S3}", notes, "{stick}/flat/notes.txt"), moved_on("{S3}", d, "{stick}/flat/photo.jpg")}, 0, false};
  const std::string users_at_d = "out/Images/photo.jpg=the user's file";
  // S2 copied D onto the stick and the user deleted D: S1 names S2 until its undo.
  const std::vector<Step> copied_then_d_deleted = {
      {1,
       {"INVALID_INPUT Invalid input: A later session ({S2}) copied the file at " + d +
        " to {stick}/out/Images/photo.jpg, and the file at " + d + " went since: undo it first"},
       1,
       false},
      {2, {}, 2},
      {1, {}, 2}};
  const std::string secret = "{tree}/out/Sensitive/secret.txt.vault";
  // S2 copies out onto the stick (replugged then, with `replugged`), S3
  // copies those copies back into the tree.
  const auto copied_back = [](History& h, bool replugged) {
    h.carried_to_stick(FileOperation::kCopy);
    if (replugged) h.fs.replug();
    h.s3 = h.apply({{h.stick / "out/Images/photo.jpg", h.tree / "back/photo.jpg"},
                    {h.stick / "out/Documents/notes.txt", h.tree / "back/notes.txt"}},
                   FileOperation::kCopy);
  };
  const std::vector<Case> cases = {
      {"1. a photo an editor saved anew, then a later session moved on: S1 names that session",
       FileOperation::kMove,
       [](History& h) {
         h.photo_saved_anew("photo edited");
         h.s2 = h.apply({{h.photo, h.tree / "out/Images/2026/photo.jpg"}});
       },
       {{1, {moved_on("{S2}", d, "{tree}/out/Images/2026/photo.jpg")}, 1, false}, {2, {}, 1}, {1, {}, 2}},
       "in1/notes.txt=notes,in1/photo.jpg=photo edited | "},
      {"4. a photo an editor saved anew, then copied onto the stick: S1 takes it home, S2's undo removes the copy",
       FileOperation::kMove,
       [](History& h) {
         h.photo_saved_anew("photo edited");
         h.s2 = h.apply({{h.photo, h.stick / "out/Images/photo.jpg"}}, FileOperation::kCopy);
       },
       {{1, {}, 2}, {2, {}, 1}},
       "in1/notes.txt=notes,in1/photo.jpg=photo edited | "},
      {"4. a copy onto the stick copied back again, undone oldest first: each copy goes, the files stay home once",
       FileOperation::kMove,
       [&](History& h) { copied_back(h, false); },
       {{1, {}, 2}, {2, {}, 2}, {3, {}, 2}},
       home + " | "},
      {"4. the same, the stick replugged between: each copy goes, the files stay home once",
       FileOperation::kMove,
       [&](History& h) { copied_back(h, true); },
       {{1, {}, 2}, {2, {}, 2}, {3, {}, 2}},
       home + " | "},
      {"4. the oldest journal (no file it left noted), then a copy onto the stick: S1 takes its files home, S2's "
       "undo removes the copies",
       FileOperation::kMove,
       [](History& h) {
         h.as_older_journal(h.s1, /*oldest=*/true);
         h.carried_to_stick(FileOperation::kCopy);
       },
       {{1, {}, 2}, {2, {}, 2}},
       home + " | "},
      {"1. a photo moved on and deleted there, then a file of the user's at D: never taken for S1's",
       FileOperation::kMove,
       [](History& h) {
         h.s2 = h.apply({{h.photo, h.tree / "p/photo.jpg"}});
         fsys::remove(h.tree / "p/photo.jpg");
         History::write(h.photo, "the user's file");
       },
       {{1, {moved_on("{S2}", d, "{tree}/p/photo.jpg")}, 1, false},
        {2, {"PATH_NOT_FOUND Path not found: {tree}/p/photo.jpg"}, 0},
        {1,
         {"INVALID_INPUT Invalid input: The file at " + d +
          " is not the one this session left there: a later session ({S2}) moved that one on to {tree}/p/photo.jpg, "
          "and its undo did not bring it back"},
         1}},
       "in1/notes.txt=notes," + users_at_d + " | "},
      {"2. the stick replugged, the user's file at D: S1's photo comes home from the stick, the user's file stays",
       FileOperation::kMove,
       [](History& h) { h.left_on_replugged_stick(); },
       {{1, {}, 2}},
       home + "," + users_at_d + " | "},
      {"2. the stick replugged, then a later session flattened it: S1 names that session, then S2",
       FileOperation::kMove,
       replugged_and_flattened,
       {named_s3, {3, {}, 2}, named_s2, {2, {}, 2}, {1, {}, 2}},
       home + " | "},
      {"2. the stick replugged and flattened, the photo put back by hand: S2 takes it home, proven by its size, "
       "time and bytes, then names S3 for the notes",
       FileOperation::kMove,
       [&](History& h) {
         replugged_and_flattened(h);
         fsys::rename(h.stick / "flat/photo.jpg", h.stick / "out/Images/photo.jpg");
         h.fs.replug();
       },
       {{2, {moved_on("{S3}", "{stick}/out/Documents/notes.txt", "{stick}/flat/notes.txt")}, 1, false},
        {3,
         {"INVALID_INPUT Invalid input: The undo of an earlier session ({S2}) already took the file at "
          "{stick}/flat/photo.jpg home to " +
          d},
         1},
        {2, {}, 2},
        {1, {}, 2}},
       home + " | "},
      {"2. copy mode, the stick replugged and flattened: S1 names that session and counts nothing restored",
       FileOperation::kCopy,
       replugged_and_flattened,
       {named_s3, {3, {}, 2}, {2, {}, 2}, {1, {}, 2}},
       home + " | "},
      {"2. the stick replugged, other bytes of the same size and time where S2 left the photo: not taken for S1's",
       FileOperation::kMove,
       [](History& h) {
         h.left_on_replugged_stick();
         const fsys::path left = h.stick / "out/Images/photo.jpg";
         const auto time = fsys::last_write_time(left);
         History::write(left, "photo two");
         fsys::last_write_time(left, time);
       },
       {{1,
         {"INVALID_INPUT Invalid input: The file at " + d +
          " is not the one this session left there: a later session ({S2}) moved that one on to "
          "{stick}/out/Images/photo.jpg, and its undo did not bring it back"},
         1}},
       "in1/notes.txt=notes," + users_at_d + " | out/Images/photo.jpg=photo two"},
      {"2. a vault file carried onto the stick and back, a sealed file of the user's at its place meanwhile: never "
       "opened; S1 names S2, then opens its own",
       FileOperation::kMove,
       [](History& h) {
         h.carried_to_stick();
         h.fs.replug();
         History::write(h.tree / "mine.txt", "my secret");
         ASSERT_TRUE(encrypt_file_to_vault(h.tree / "mine.txt", h.secret, executor_testing::test_password()));
         fsys::remove(h.tree / "mine.txt");
       },
       {{2, {"INVALID_INPUT Invalid input: A file already exists at the original location: " + secret}, 2, false},
        {1, {moved_on("{S2}", secret, "{stick}/out/Sensitive/secret.txt.vault")}, 2, false},
        {2, {}, 3, true, false, [](History& h) { fsys::rename(h.secret, h.tree / "mine.txt.vault"); }},
        {1, {}, 3}},
       home + ",in1/secret.txt=the secret,mine.txt.vault=(sealed) | ",
       true},
      {"1. a vault file moved on beside it, a plain file of the user's at its place: never opened; S1 names S2 "
       "until S2's undo brings the vault file back",
       FileOperation::kMove,
       [](History& h) {
         h.s2 = h.apply({{h.secret, h.tree / "p/secret.txt.vault"}});
         History::write(h.secret, "the user's file");
       },
       {{1, {moved_on("{S2}", secret, "{tree}/p/secret.txt.vault")}, 2, false},
        {2, {"INVALID_INPUT Invalid input: A file already exists at the original location: " + secret}, 0, false},
        {1, {moved_on("{S2}", secret, "{tree}/p/secret.txt.vault")}, 2, false},
        {2, {}, 1, true, false, [](History& h) { fsys::rename(h.secret, h.tree / "mine.txt"); }},
        {1, {}, 3}},
       home + ",in1/secret.txt=the secret,mine.txt=the user's file | ",
       true},
      {"2. a later copy onto the stick, replugged: its undo removes the copies it made there; then S1 undoes",
       FileOperation::kMove,
       [](History& h) {
         h.carried_to_stick(FileOperation::kCopy);
         h.fs.replug();
       },
       {{2, {}, 2}, {1, {}, 2}},
       home + " | "},
      {"3. killed between the copy home and the removal on the stick, replugged: not marked restored, then fetched "
       "once",
       FileOperation::kMove,
       [](History& h) { h.left_on_replugged_stick(); },
       {{1, {}, 0, false, true}, {1, {}, 2}},
       home + "," + users_at_d + " | "},
      {"4. a later copy of where S1's undo fetched the photo from is removed, not taken for the only version",
       FileOperation::kMove,
       [](History& h) {
         h.s2 = h.apply({{h.photo, h.tree / "p/photo.jpg"}});
         h.s2_undo_failed_at_d();
         fsys::remove(h.photo);
         h.s3 = h.apply({{h.tree / "p/photo.jpg", h.tree / "out3/photo.jpg"}}, FileOperation::kCopy);
       },
       {{1, {}, 2}, {3, {}, 1}},
       home + " | "},
      {"4. the same on the stick, replugged between the later copy and S1's undo: the later copy is removed",
       FileOperation::kMove,
       [](History& h) {
         h.s2 = h.apply({{h.photo, h.stick / "p/photo.jpg"}});
         h.s2_undo_failed_at_d();
         fsys::remove(h.photo);
         h.s3 = h.apply({{h.stick / "p/photo.jpg", h.tree / "out3/photo.jpg"}}, FileOperation::kCopy);
         h.fs.replug();
       },
       {{1, {}, 2}, {3, {}, 1}},
       home + " | "},
      {"4. on the stick, replugged, another file at the place S1's undo fetched from, copied and moved on: the "
       "copy's undo names the move",
       FileOperation::kMove,
       [](History& h) {
         const fsys::path place = h.stick / "p/photo.jpg";
         h.s2 = h.apply({{h.photo, place}});
         h.s2_undo_failed_at_d();
         fsys::remove(h.photo);
         ASSERT_TRUE(h.undo(h.s1));
         History::write(place, "photo two");
         h.s3 = h.apply({{place, h.tree / "out3/photo.jpg"}}, FileOperation::kCopy);
         h.s4 = h.apply({{place, h.stick / "q/photo.jpg"}});
         h.fs.replug();
       },
       {{3,
         {"INVALID_INPUT Invalid input: A later session ({S4}) moved the original at {stick}/p/photo.jpg on: undo it "
          "first"},
         0,
         false},
        {4, {}, 1},
        {3, {}, 1}},
       home + " | p/photo.jpg=photo two"},
      {"4. a later copy of S1's copy, after S1's undo removed it: the later copy's undo removes its copy too",
       FileOperation::kCopy,
       [](History& h) { h.carried_to_stick(FileOperation::kCopy); },
       {{1, {}, 2}, {2, {}, 2}},
       home + " | "},
      {"5. an older journal's move by copy and delete in the chain: S1 names that session",
       FileOperation::kMove,
       [](History& h) {
         h.carried_to_stick();
         h.as_older_journal(h.s2);
       },
       {named_s2, {2, {}, 2}, {1, {}, 2}},
       home + " | "},
      {"5. copy mode, older journals, the move by copy and delete undone first: S1's undo removes its copies",
       FileOperation::kCopy,
       [](History& h) {
         h.carried_to_stick();
         h.as_older_journal(h.s1);
         h.as_older_journal(h.s2);
       },
       {{2, {}, 2}, {1, {}, 2}},
       home + " | "},
      {"6. a later copy onto the stick, then the original deleted by hand: S1 names the copy's session",
       FileOperation::kMove,
       [](History& h) {
         h.carried_to_stick(FileOperation::kCopy);
         fsys::remove(h.photo);
       },
       copied_then_d_deleted,
       home + " | "},
      {"6. copy mode, a later copy onto the stick, then S1's copy deleted by hand: the later copy S2's undo puts "
       "at D goes too",
       FileOperation::kCopy,
       [](History& h) {
         h.carried_to_stick(FileOperation::kCopy);
         fsys::remove(h.photo);
         h.fs.replug();
       },
       copied_then_d_deleted,
       home + " | "},
      {"7. a copy carried on and deleted there: no undo claims to have taken it home",
       FileOperation::kCopy,
       [](History& h) {
         h.carried_to_stick();
         fsys::remove(h.stick / "out/Images/photo.jpg");
       },
       {{1, {moved_on("{S2}", notes, "{stick}/out/Documents/notes.txt")}, 1, false},
        {2, {"PATH_NOT_FOUND Path not found: {stick}/out/Images/photo.jpg"}, 1},
        {1, {}, 2}},
       home + " | "},
  };
  const auto check = [&](const Case& c) {
    History h(c.operation, c.sealed);
    c.later(h);
    const std::vector<std::pair<std::string, std::string>> names = {
        {"{S2}", undo_testing::session_named(h.sessions.path(), h.s2)},
        {"{S3}", undo_testing::session_named(h.sessions.path(), h.s3)},
        {"{S4}", undo_testing::session_named(h.sessions.path(), h.s4)},
        {"{tree}", h.tree.string()},
        {"{stick}", h.stick.string()}};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("undo " + std::to_string(i + 1) + " of S" + std::to_string(step.session));
      const std::string session = std::vector<std::string>{h.s1, h.s2, h.s3, h.s4}.at(step.session - 1);
      if (step.before) step.before(h);
      if (step.killed) {
        h.undo_killed_before_removal_on_stick(session);
        EXPECT_FALSE(load_session_journal(h.sessions.path(), session)->meta.reverted);
        continue;
      }
      auto undone = h.undo(session);
      ASSERT_TRUE(undone) << format_app_error(undone.error());
      std::vector<std::string> expected;
      for (const std::string& failure : step.failures) expected.push_back(filled_in(failure, names));
      EXPECT_EQ(failure_texts(*undone), expected);
      EXPECT_EQ(undone->restored, step.restored);
      EXPECT_EQ(load_session_journal(h.sessions.path(), session)->meta.reverted, step.reverted);
    }
    EXPECT_EQ(h.everything(), filled_in(c.files, names));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

// S1's undo takes home a photo an editor saved anew at D and is killed before
// its journal is saved; the next start recovers it. The recovery notes where
// that photo came from as the undo would have: the undo of a later copy of D
// removes the copy instead of putting it back at D.
TEST(UndoOfAFileProvenNowhere, ARecoveredUndoOfAFileSavedAnewLetsALaterCopyGo) {
  History h(FileOperation::kMove);
  h.photo_saved_anew("photo edited");
  h.s2 = h.apply({{h.photo, h.stick / "out/Images/photo.jpg"}}, FileOperation::kCopy);
  fs_testing::expect_killed_child([&] {
    h.fs.add_rule(FaultRule{.op = FsOp::kRename,
                            .matches = [journal = *session_journal_path(h.sessions.path(), h.s1)](
                                           const FsCall& call) { return call.second_path == journal; },
                            .before = [](const FsCall&) { ::kill(::getpid(), SIGKILL); }});
    (void)h.undo(h.s1);
    ::_exit(0);
  });
  recover_interrupted_journals(h.sessions.path(), h.fs);
  EXPECT_EQ(h.everything(), "in1/notes.txt=notes,in1/photo.jpg=photo edited | out/Images/photo.jpg=photo edited");
  auto undone = h.undo(h.s2);
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  EXPECT_EQ(failure_texts(*undone), std::vector<std::string>{});
  EXPECT_EQ(undone->restored, 1u);
  EXPECT_EQ(h.everything(), "in1/notes.txt=notes,in1/photo.jpg=photo edited | ");
}

// On the stick: S1 moved a photo to its place there; the user moved it away,
// a later run S2 put another file at that place, the user moved that one
// away too, and S2's undo, not finding it, left S2 undone; the user put the
// photo back. Plugged in again, the stick hands the photo the
// number S2 recorded for its file, as a FUSE mount numbering files in the
// order they are looked up does. That number names no file there: the
// photo, known by its size and time, is S1's, and S1's undo takes it home
// rather than name the undone S2.
TEST(UndoOfAFileProvenNowhere, AFileGivenALaterSessionsNumberAfterAReplugIsStillTheEntrysOwn) {
  History h(FileOperation::kMove);
  const fsys::path from = h.stick / "in/photo.jpg";
  const fsys::path at = h.stick / "out/photo.jpg";
  const fsys::path away = h.stick / "kept/photo.jpg";
  History::write(from, "the stick's photo");
  const std::string s1 = h.apply({{from, at}});
  fsys::create_directories(away.parent_path());
  fsys::rename(at, away);
  History::write(h.stick / "in2/other.jpg", "another photo, of another size");
  const std::string s2 = h.apply({{h.stick / "in2/other.jpg", at}});
  const auto later = load_session_journal(h.sessions.path(), s2);
  ASSERT_TRUE(later && later->entries.size() == 1);
  const std::optional<std::uint64_t> recorded = left_inode(later->entries.front());
  ASSERT_TRUE(recorded && *recorded >= 2);
  fsys::rename(at, h.stick / "kept/other.jpg");
  auto undone = h.undo(s2);
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  ASSERT_EQ(undone->failed, 1u);
  ASSERT_TRUE(load_session_journal(h.sessions.path(), s2)->meta.reverted);
  fsys::rename(away, at);
  h.fs.replug();
  // Other files looked up first, so that the photo comes next.
  for (std::uint64_t number = 2; number < *recorded; ++number) {
    const fsys::path other = h.stick / "looked-up" / std::to_string(number);
    History::write(other, "");
    ASSERT_EQ(h.fs.lstat(other)->st_ino, number);
  }
  ASSERT_EQ(h.fs.lstat(at)->st_ino, *recorded);

  undone = h.undo(s1);
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  EXPECT_EQ(failure_texts(*undone), std::vector<std::string>{});
  EXPECT_EQ(undone->restored, 1u);
  fsys::remove_all(h.stick / "looked-up");
  EXPECT_EQ(file_contents(h.stick), "in/photo.jpg=the stick's photo,kept/other.jpg=another photo, of another size");
}

// A later session carrying out onto the stick is killed once its copy of the
// photo there took its name, before the photo went here; the stick is plugged
// in again before the next start. The recovery still knows that copy as the
// run's: undoing every session, newest first, gives the tree back with each
// file once and nothing left on the stick.
TEST(UndoOfAFileProvenNowhere, ARunOntoTheStickKilledAndRepluggedKnowsTheCopyItMadeThere) {
  History h(FileOperation::kMove);
  fs_testing::expect_killed_child([&] {
    const std::string here = (h.tree / "out").string() + "/";
    h.fs.add_rule(FaultRule{.op = FsOp::kUnlink,
                            .matches = [here](const FsCall& call) { return call.path.string().starts_with(here); },
                            .before = [](const FsCall&) { ::kill(::getpid(), SIGKILL); }});
    h.carried_to_stick();
    ::_exit(0);
  });
  h.fs.replug();
  recover_interrupted_journals(h.sessions.path(), h.fs);
  const std::vector<std::string> later = h.recovered_sessions();
  ASSERT_EQ(later.size(), 1u);
  auto undone = h.undo(later.front());
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  EXPECT_EQ(failure_texts(*undone), std::vector<std::string>{});
  EXPECT_EQ(undone->restored, 1u);
  EXPECT_EQ(h.everything(), "out/Documents/notes.txt=notes,out/Images/photo.jpg=photo one | ");
  undone = h.undo(h.s1);
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  EXPECT_EQ(undone->restored, 2u);
  EXPECT_EQ(h.everything(), "in1/notes.txt=notes,in1/photo.jpg=photo one | ");
}

// A rename on the stick is killed once the photo took its new name there,
// before anything more was written, and the stick is plugged in again
// before the next start: a later session flattening it (a run, or a
// deorganize of its out folder), or the undo of such a session. The
// recovery knows the photo at its new place by its size and time: the run's
// move is recorded, the undo's return counted. Undoing every session, newest
// first, gives the tree back with each file once.
TEST(UndoOfAFileProvenNowhere, ARenameOnTheStickKilledAndRepluggedIsRecorded) {
  struct Undo {
    int session;  // 3 for S3, 2, 1; 0 for the session the recovery made of the killed run
    std::uint64_t restored;
  };
  struct Case {
    const char* name;
    std::function<void(History&)> before;  // after S2 carried out onto the stick
    std::function<void(History&)> killed;
    const char* renamed;  // the photo's place on the stick before the rename
    std::vector<Undo> undos;
  };
  const auto deorganize = [](History& h) {
    RecordingEventSink events;
    std::atomic<bool> cancel{false};
    (void)run_deorganize({h.stick / "out"}, h.sessions.path(), cancel, events, h.fs);
  };
  const Case cases[] = {
      {"a run",
       [](History&) {},
       [](History& h) { h.stick_flattened(); },
       "out/Images/photo.jpg",
       {{0, 1}, {2, 2}, {1, 2}}},
      {"a deorganize", [](History&) {}, deorganize, "out/Images/photo.jpg", {{0, 2}, {2, 2}, {1, 2}}},
      {"the undo of a run",
       [](History& h) { h.stick_flattened(); },
       [](History& h) { (void)h.undo(h.s3); },
       "flat/photo.jpg",
       {{3, 2}, {2, 2}, {1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    History h(FileOperation::kMove);
    h.carried_to_stick();
    c.before(h);
    fs_testing::expect_killed_child([&] {
      const fsys::path photo = h.stick / c.renamed;
      bool renamed = false;
      h.fs.add_rule(FaultRule{.op = FsOp::kRename,
                              .matches = [photo](const FsCall& call) { return call.path == photo; },
                              .before = [&renamed](const FsCall&) { renamed = true; }});
      h.fs.add_rule(FaultRule{.op = FsOp::kWrite,
                              .matches = [&renamed](const FsCall&) { return renamed; },
                              .before = [](const FsCall&) { ::kill(::getpid(), SIGKILL); }});
      c.killed(h);
      ::_exit(0);
    });
    h.fs.replug();
    recover_interrupted_journals(h.sessions.path(), h.fs);
    const std::vector<std::string> recovered = h.recovered_sessions();
    ASSERT_EQ(recovered.size(), c.undos.front().session == 0 ? 1u : 0u) << "the killed run is recorded";
    const std::string sessions[] = {recovered.empty() ? "" : recovered.front(), h.s1, h.s2, h.s3};
    for (const Undo& step : c.undos) {
      const std::string& session = sessions[step.session];
      SCOPED_TRACE(session);
      auto undone = h.undo(session);
      ASSERT_TRUE(undone) << format_app_error(undone.error());
      EXPECT_EQ(failure_texts(*undone), std::vector<std::string>{});
      EXPECT_EQ(undone->restored, step.restored);
    }
    EXPECT_EQ(h.everything(), "in1/notes.txt=notes,in1/photo.jpg=photo one | ");
  }
}

// A run moved a file from the stick here; its undo is killed once the copy
// home on the stick took its name, before the file here was removed, and the
// stick is plugged in again before the next start. The recovery removes the
// copy (it holds what the file here holds), and the next undo takes the file
// home once.
TEST(UndoOfAFileProvenNowhere, AnUndoOntoTheStickKilledBeforeTheRemovalAndRepluggedTakesTheFileHomeOnce) {
  History h(FileOperation::kMove);
  History::write(h.stick / "in/song.mp3", "song");
  const std::string run = h.apply({{h.stick / "in/song.mp3", h.tree / "out/Music/song.mp3"}});
  fs_testing::expect_killed_child([&] {
    const fsys::path here = h.tree / "out/Music/song.mp3";
    h.fs.add_rule(FaultRule{.op = FsOp::kUnlink,
                            .matches = [here](const FsCall& call) { return call.path == here; },
                            .before = [](const FsCall&) { ::kill(::getpid(), SIGKILL); }});
    (void)h.undo(run);
    ::_exit(0);
  });
  h.fs.replug();
  recover_interrupted_journals(h.sessions.path(), h.fs);
  EXPECT_EQ(h.everything(), "out/Documents/notes.txt=notes,out/Images/photo.jpg=photo one,out/Music/song.mp3=song | ");
  auto undone = h.undo(run);
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  EXPECT_EQ(failure_texts(*undone), std::vector<std::string>{});
  EXPECT_EQ(undone->restored, 1u);
  EXPECT_EQ(h.everything(), "out/Documents/notes.txt=notes,out/Images/photo.jpg=photo one | in/song.mp3=song");
}

}  // namespace
}  // namespace ordanex
