// An undo follows its session's file by what the journals recorded of each
// step, also when a later session carried it to another file system (a new
// inode), names the later session or takes the file home from where it
// lies, never takes another run's file for its own, and says in its reply
// what happened. The other file system is a tmpfs mounted for the test; the
// rows without birth times run on an ext2 image too.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/clean_up_kill.hpp"
#include "undo/tree_state_testing.hpp"
#include "undo/undo_testing.hpp"

namespace ordanex {
namespace {

using tree_testing::file_contents;
using undo_testing::failure_texts;
using undo_testing::filled_in;

namespace fsys = std::filesystem;

// A file system mounted at a fresh folder for one test, unmounted after.
class Mounted {
 public:
  enum class Kind { kTmpfs, kExt2 };
  explicit Mounted(Kind kind) {
    if (kind == Kind::kTmpfs) {
      if (::mount("ordanex-test", dir_.path().c_str(), "tmpfs", 0, "size=16m") == 0) mounted_ = true;
      return;
    }
    // 128-byte inodes keep no birth time; one block group, so a freed inode
    // number is the next one handed out.
    const fsys::path image = image_dir_ / "disk.img";
    const std::string make = "truncate -s 8M '" + image.string() + "' && mkfs.ext2 -q -F -I 128 '" + image.string() +
                             "' >/dev/null 2>&1 && mount -o loop '" + image.string() + "' '" + dir_.path().string() +
                             "' 2>/dev/null";
    mounted_ = std::system(make.c_str()) == 0;
  }
  ~Mounted() {
    if (!mounted_) return;
    // The loop device goes with the last unmount.
    (void)std::system(("umount -d '" + dir_.path().string() + "' 2>/dev/null").c_str());
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;
  bool mounted() const { return mounted_; }
  const fsys::path& path() const { return dir_.path(); }

 private:
  testing::TempDir image_dir_;
  testing::TempDir dir_;
  bool mounted_ = false;
};

struct Options {
  FileOperation operation = FileOperation::kMove;
  ConflictPolicy policy = ConflictPolicy::kRename;
  // The tree (in1, in2, out) lies on an ext2 image, which keeps no birth times.
  bool tree_on_ext2 = false;
  // The seam hides birth times, as a file system without them does.
  bool no_birth_times = false;
};

// S1 moved (or copied) in1/photo.jpg to D = out/Images/Photos/photo.jpg and
// in1/notes.txt to out/Documents/notes.txt. `other` is a tmpfs. Every run,
// undo and look at a file goes through `fs`.
struct History {
  testing::TempDir base;
  testing::TempDir sessions;
  std::unique_ptr<Mounted> ext2;
  Mounted other{Mounted::Kind::kTmpfs};
  fsys::path tree;
  FaultyFileSystem fs;
  fsys::path photo;
  std::string s1, s2, s3;

  bool ready() const { return other.mounted() && (!ext2 || ext2->mounted()); }

  explicit History(const Options& options) {
    if (options.tree_on_ext2) ext2 = std::make_unique<Mounted>(Mounted::Kind::kExt2);
    if (!ready()) return;
    tree = ext2 ? ext2->path() : base.path();
    photo = tree / "out/Images/Photos/photo.jpg";
    if (options.no_birth_times) fs.hide_birth_times();
    write("in1/photo.jpg", "photo one");
    write("in1/notes.txt", "notes");
    fsys::create_directories(tree / "in2");
    if (options.policy == ConflictPolicy::kOverwrite) write("out/Images/Photos/photo.jpg", "an older photo");
    s1 = apply({{tree / "in1/photo.jpg", photo}, {tree / "in1/notes.txt", tree / "out/Documents/notes.txt"}},
               options.operation, options.policy);
  }
  fsys::path write(const std::string& relative, const std::string& content) const {
    const fsys::path at = tree / relative;
    fsys::create_directories(at.parent_path());
    std::FILE* file = std::fopen(at.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    return at;
  }
  std::string apply(const std::vector<std::pair<fsys::path, fsys::path>>& moves,
                    FileOperation operation = FileOperation::kMove, ConflictPolicy policy = ConflictPolicy::kRename) {
    return undo_testing::apply_through(fs, sessions.path(), moves, operation, policy);
  }
  // S2 organizes out into out2 on the other file system: each file copied
  // there and deleted here, so it gets a new inode.
  void carried_to_other_file_system() {
    s2 = apply({{photo, other.path() / "out2/Images/Photos/photo.jpg"},
                {tree / "out/Documents/notes.txt", other.path() / "out2/Documents/notes.txt"}});
  }
  Result<UndoReport> undo(const std::string& session) {
    RecordingEventSink events;
    return undo_worker(sessions.path(), session, std::nullopt, events, fs);
  }
  // The undo of `session` fails what lies at `relative`: the user put a
  // file at its original place.
  void undo_failing_at(const std::string& session, const std::string& relative) {
    write(relative, "a file of the user's in the way");
    auto undone = undo(session);
    ASSERT_TRUE(undone) << format_app_error(undone.error());
    ASSERT_EQ(undone->failed, 1u);
    EXPECT_EQ(
        failure_texts(*undone).at(0),
        "INVALID_INPUT Invalid input: A file already exists at the original location: " + (tree / relative).string());
    EXPECT_TRUE(load_session_journal(sessions.path(), session)->meta.reverted);
  }
  // Undoes `session` in a process killed just before it renames a file
  // whose name starts with `prefix`, then recovers as a start-up does.
  void undo_killed_at_rename_of(const std::string& session, const std::string& prefix) {
    fs_testing::expect_killed_child([&] {
      fs.add_rule(FaultRule{.op = FsOp::kRename,
                            .matches = [prefix](const FsCall& call) { return call.path.string().starts_with(prefix); },
                            .before = [](const FsCall&) { ::kill(::getpid(), SIGKILL); }});
      (void)undo(session);
      ::_exit(0);
    });
    recover_interrupted_journals(sessions.path());
  }
  JournalEntry entry_of(const std::string& session, std::size_t index) const {
    return load_session_journal(sessions.path(), session)->entries.at(index);
  }
  std::string everything() const { return file_contents(tree) + " | " + file_contents(other.path()); }
};

TEST(UndoAcrossFileSystems, FollowsItsFileByWhatTheJournalsRecorded) {
  {
    // Mounting needs root (as CI runs) and mkfs.ext2 with loop devices.
    const Mounted tmpfs(Mounted::Kind::kTmpfs);
    const Mounted ext2(Mounted::Kind::kExt2);
    if (!tmpfs.mounted() || !ext2.mounted()) GTEST_SKIP() << "cannot mount a tmpfs and an ext2 image here";
  }
  struct Step {
    int session;  // 1, 2 or 3
    std::vector<std::string>
        failures;  // "{S2}", "{tree}", "{other}", "{backup}" filled in; a final "*" matches a prefix
    std::uint64_t restored = 0;
    bool reverted = true;
    // When set, the undo is killed just before it renames a file whose path
    // starts so ({backup} filled in), and the next start recovers.
    std::string killed_at = "";
  };
  struct Case {
    const char* name;
    Options options;
    std::function<void(History&)> later;  // later sessions, and what the user does
    std::vector<Step> steps;
    std::string files;  // the tree, then the other file system, at the end
  };
  const std::string d = "{tree}/out/Images/Photos/photo.jpg";
  const std::string notes = "{tree}/out/Documents/notes.txt";
  const auto carried = [](const std::string& from, const std::string& to) {
    return "INVALID_INPUT Invalid input: A later session ({S2}) moved the file at " + from + " on to {other}/out2/" +
           to + ": undo it first";
  };
  const std::string home = "in1/notes.txt=notes,in1/photo.jpg=photo one";
  const std::string user_at_d = "out/Images/Photos/photo.jpg=a file of the user's in the way";
  // S2's undo fails the photo: the user put a file at D.
  const auto carried_and_failed = [](History& h) {
    h.carried_to_other_file_system();
    h.undo_failing_at(h.s2, "out/Images/Photos/photo.jpg");
  };
  // The user deletes S1's photo; the next new file, in2/photo.jpg, gets its
  // inode number; S3 organizes it to D; S3's undo fails it (the user saved
  // a new in2/photo.jpg).
  const auto reused_number_at_d = [](History& h) {
    const std::uint64_t inode = h.entry_of(h.s1, 0).destination_inode.value_or(0);
    fsys::remove(h.photo);
    const fsys::path theirs = h.write("in2/photo.jpg", "photo three");
    if (h.ext2) {
      ASSERT_EQ(fsys::status(theirs).type(), fsys::file_type::regular);
      struct stat info {};
      ASSERT_EQ(::stat(theirs.c_str(), &info), 0);
      ASSERT_EQ(static_cast<std::uint64_t>(info.st_ino), inode) << "ext2 hands out the freed number next";
    } else {
      h.fs.reuse_inode(theirs, inode, std::nullopt);
    }
    h.s3 = h.apply({{theirs, h.photo}});
    if (!h.ext2) h.fs.reuse_inode(h.photo, inode, std::nullopt);
    h.undo_failing_at(h.s3, "in2/photo.jpg");
  };
  const std::string s3_at_d = "INVALID_INPUT Invalid input: A later session ({S3}) put a file at " + d +
                              " that its undo could not move back: move that file away first";
  const std::vector<Case> cases = {
      {"1. a later session carried S1's files to another file system: S1's undo names it",
       {},
       [](History& h) { h.carried_to_other_file_system(); },
       {{1, {carried(notes, "Documents/notes.txt"), carried(d, "Images/Photos/photo.jpg")}, 0, false},
        {2, {}, 2},
        {1, {}, 2}},
       home + " | "},
      {"1. ... and S2's undo failed the photo: S1's undo takes it home from the other file system",
       {},
       carried_and_failed,
       {{1, {}, 2}},
       home + "," + user_at_d + " | "},
      {"1. on ext2: S2's undo failed the photo: S1's undo takes it home from the other file system",
       {.tree_on_ext2 = true},
       carried_and_failed,
       {{1, {}, 2}},
       home + "," + user_at_d + " | "},
      {"2. copy mode: the copies carried to another file system are named, then removed once",
       {.operation = FileOperation::kCopy},
       [](History& h) { h.carried_to_other_file_system(); },
       {{1, {carried(notes, "Documents/notes.txt"), carried(d, "Images/Photos/photo.jpg")}, 0, false},
        {2, {}, 2},
        {1, {}, 2}},
       home + " | "},
      {"2. copy mode, S2's undo failed the photo: its copy is removed from the other file system",
       {.operation = FileOperation::kCopy},
       carried_and_failed,
       {{1, {}, 2}},
       home + "," + user_at_d + " | "},
      {"3. no birth times: a later run's file given the photo's freed number stays at D",
       {.no_birth_times = true},
       reused_number_at_d,
       {{1, {s3_at_d}, 1, false}},
       "in1/notes.txt=notes,in2/photo.jpg=a file of the user's in the way,out/Images/Photos/photo.jpg=photo three | "},
      {"3. on ext2: a later run's file given the photo's freed number stays at D",
       {.tree_on_ext2 = true},
       reused_number_at_d,
       {{1, {s3_at_d}, 1, false}},
       "in1/notes.txt=notes,in2/photo.jpg=a file of the user's in the way,out/Images/Photos/photo.jpg=photo three | "},
      {"4. a kill as an overwrite's undo gives D back to the photo it set aside",
       {},
       [](History& h) {
         h.write("in2/photo.jpg", "photo two");
         h.s2 = h.apply({{h.tree / "in2/photo.jpg", h.photo}}, FileOperation::kMove, ConflictPolicy::kOverwrite);
         fsys::remove(h.photo);  // the user deletes S2's photo
       },
       {{2, {}, 0, false, "{backup}"},
        {1,
         {"INVALID_INPUT Invalid input: A later session ({S2}) set the file at " + d +
          " aside as {backup}: undo it first"},
         1,
         false},
        {2,
         {"INVALID_INPUT Invalid input: This session's file was gone from its destination, so the file it had "
          "replaced there got its place back: " +
          d},
         0},
        {1, {}, 2}},
       home + " | "},
      {"5. a copy of S1's file, undone after S1's undo took that file home, is removed",
       {},
       [](History& h) {
         h.s3 = h.apply({{h.photo, h.tree / "out3/photo.jpg"}}, FileOperation::kCopy);
       },
       {{1, {}, 2}, {3, {}, 1}},
       home + " | "},
      {"5. copy mode: the original a later session carried to another file system is named, and the copy kept",
       {.operation = FileOperation::kCopy},
       [](History& h) { h.s2 = h.apply({{h.tree / "in1/photo.jpg", h.other.path() / "kept/photo.jpg"}}); },
       {{1,
         {"INVALID_INPUT Invalid input: A later session ({S2}) moved the original at {tree}/in1/photo.jpg on: undo "
          "it first"},
         1,
         false},
        {2, {}, 1},
        {1, {}, 2}},
       home + " | "},
      {"6. a file S1 had replaced that cannot get D back is a failure naming where it stays",
       {.policy = ConflictPolicy::kOverwrite},
       [](History& h) {
         h.s2 = h.apply({{h.photo, h.tree / "out2/photo.jpg"}});
         h.undo_failing_at(h.s2, "out/Images/Photos/photo.jpg");
       },
       {{1,
         {"INVALID_INPUT Invalid input: The file this session had replaced could not get its place back and stays "
          "at {backup}: *"},
         1}},
       home + ",out/Images/Photos/{backup name}=an older photo," + user_at_d + " | "},
      {"6. a file S1's undo took home from where a later session left it is reported so by S2's undo",
       {},
       [](History& h) {
         h.s2 = h.apply({{h.photo, h.tree / "out2/photo.jpg"}});
         h.s3 = h.apply({{h.tree / "out2/photo.jpg", h.tree / "out3/photo.jpg"}});
         h.undo_failing_at(h.s3, "out2/photo.jpg");
         fsys::remove(h.tree / "out2/photo.jpg");
       },
       {{1, {}, 2},
        {2,
         {"INVALID_INPUT Invalid input: The undo of an earlier session ({S1}) already took the file at {tree}/out2/"
          "photo.jpg home to {tree}/in1/photo.jpg"},
         0}},
       home + " | "},
      {"7. a later session moved S1's photo on, the user moved it back, a third carried it to another file "
       "system; both undone, S2's failing for it: S1's undo takes home the copy S3's undo brought back",
       {},
       [](History& h) {
         h.s2 = h.apply({{h.photo, h.tree / "out2/photo.jpg"}});
         fsys::rename(h.tree / "out2/photo.jpg", h.photo);
         h.s3 = h.apply({{h.photo, h.other.path() / "out3/photo.jpg"}});
       },
       {{3, {}, 1}, {2, {"PATH_NOT_FOUND Path not found: {tree}/out2/photo.jpg"}, 0}, {1, {}, 2}},
       home + " | "},
  };
  const auto matches = [](const std::string& got, const std::string& expected) {
    if (expected.ends_with('*')) return got.starts_with(expected.substr(0, expected.size() - 1));
    return got == expected;
  };
  // Each row on its own: a fatal failure ends its row only.
  const auto check = [&](const Case& c) {
    History h(c.options);
    if (!h.ready()) {
      ADD_FAILURE() << "could not mount a file system for the test";
      return;
    }
    c.later(h);
    std::string backup;
    for (const std::string& session : {h.s1, h.s2}) {
      if (session.empty()) continue;
      const auto journal = load_session_journal(h.sessions.path(), session);
      for (const JournalEntry& entry : journal->entries) {
        if (entry.backup_path) backup = *entry.backup_path;
      }
    }
    const std::vector<std::pair<std::string, std::string>> names = {
        {"{S1}", undo_testing::session_named(h.sessions.path(), h.s1)},
        {"{S2}", undo_testing::session_named(h.sessions.path(), h.s2)},
        {"{S3}", undo_testing::session_named(h.sessions.path(), h.s3)},
        {"{tree}", h.tree.string()},
        {"{other}", h.other.path().string()},
        {"{backup}", backup},
        {"{backup name}", fsys::path(backup).filename().string()}};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("undo " + std::to_string(i + 1) + " of S" + std::to_string(step.session));
      const std::string& session = step.session == 1 ? h.s1 : step.session == 2 ? h.s2 : h.s3;
      if (!step.killed_at.empty()) {
        h.undo_killed_at_rename_of(session, filled_in(step.killed_at, names));
        continue;
      }
      auto undone = h.undo(session);
      ASSERT_TRUE(undone) << format_app_error(undone.error());
      const std::vector<std::string> got = failure_texts(*undone);
      EXPECT_EQ(got.size(), step.failures.size()) << ::testing::PrintToString(got);
      for (std::size_t f = 0; f < std::min(got.size(), step.failures.size()); ++f) {
        EXPECT_PRED2(matches, got[f], filled_in(step.failures[f], names));
      }
      EXPECT_EQ(undone->restored, step.restored);
      EXPECT_EQ(load_session_journal(h.sessions.path(), session)->meta.reverted, step.reverted);
    }
    const std::string files = filled_in(c.files, names);
    EXPECT_PRED2(matches, h.everything(), files);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

}  // namespace
}  // namespace ordanex
