// The file an overwrite sets aside on a stick (a disk that refuses
// no-replace renames and links and numbers its files anew at each mount):
// recorded with its size and time, kept in the entry through a kill and a
// replug, and given back by the undo under the very name it had.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "analysis/event_sink.hpp"
#include "fs/case_folding_file_system.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/clean_up_kill.hpp"
#include "testing/exfat_disk.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/no_link_file_system.hpp"
#include "testing/temp_dir.hpp"
#include "undo/undo_testing.hpp"
#include "undo/undo_worker.hpp"

namespace ordanex {
namespace {

using fs_testing::listing;
using undo_testing::apply_through;

// A stick as the program reaches it, mounted once: the seam's stand-in
// (the folder of `stick` numbers its files anew, from 2 in lookup order,
// finds names whatever their case, and refuses no-replace renames and
// links), or a real exFAT image mounted through FUSE, which does all that
// itself. Faults go into `disk`. Each mount made in another process, or
// after the stand's replug, is a replug.
struct Mount {
  Mount(const testing::TempDir& stick, bool real)
      : folding(stick.path()),
        disk(real ? real_file_system() : static_cast<FileSystem&>(folding)),
        no_link(EPERM, disk),
        fs(real ? static_cast<FileSystem&>(disk) : no_link) {
    if (!real) disk.number_anew_under(stick.path());
  }
  CaseFoldingFileSystem folding;
  FaultyFileSystem disk;
  testing::NoLinkFileSystem no_link;
  FileSystem& fs;
};

// Where the rows run: the stick's folder, whether it is a real exFAT
// stick, and how it is unplugged and plugged in again.
struct Stand {
  const testing::TempDir& stick;
  bool real;
  std::function<void()> replug;
};

// Moves `from` to `to` through `fs` with the overwrite policy, the journal
// kept in `sessions` as the apply keeps it. Gives the session's id.
std::string overwrite(const std::filesystem::path& from, const std::filesystem::path& to,
                      const std::filesystem::path& sessions, FileSystem& fs) {
  return apply_through(fs, sessions, {{from, to}}, FileOperation::kMove, ConflictPolicy::kOverwrite);
}

Result<UndoReport> undo(const std::filesystem::path& sessions, const std::string& id, FileSystem& fs) {
  RecordingEventSink events;
  return undo_worker(sessions, id, std::nullopt, events, fs);
}

// The ids of the sessions kept in `sessions` but `known`.
std::vector<std::string> other_sessions(const std::filesystem::path& sessions, const std::string& known) {
  std::vector<std::string> ids;
  for (const SessionMeta& meta : list_session_metas(sessions)) {
    if (meta.id != known) ids.push_back(meta.id);
  }
  return ids;
}

void expect_restored(const Result<UndoReport>& undone) {
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  EXPECT_EQ(undone->restored, 1u);
  EXPECT_TRUE(undone->failures.empty()) << undone->failures.front().message;
}

// S0 puts a photo on the stick; S1 (overwrite) puts another at its place,
// setting S0's aside, and is killed once its own photo stands there; the
// stick is plugged in again before the next start. The recovery keeps the
// set-aside photo in S1's entry, found by its size and time, so S1's undo
// gives it its place back and S0's undo then takes it home.
void a_set_aside_photo_survives_a_kill_and_a_replug(const Stand& stand) {
  const testing::TempDir home;
  const testing::TempDir& dir = stand.stick;
  const auto sessions = home / "sessions";
  const auto first = dir.write("in0/photo.jpg", "the first photo");
  const auto second = dir.write("in1/photo.jpg", "the second photo, a larger one");
  const auto place = dir / "out/photo.jpg";
  std::string s0;
  {
    Mount stick(dir, stand.real);
    s0 = overwrite(first, place, sessions, stick.fs);
  }
  fs_testing::expect_killed_child([&] {
    Mount stick(dir, stand.real);
    // Once the second photo left its folder for the place.
    const auto second_there = [&](const FsCall&) {
      return !std::filesystem::exists(second) && std::filesystem::exists(place);
    };
    for (const FsOp op : {FsOp::kOpen, FsOp::kWrite, FsOp::kLstat, FsOp::kStat, FsOp::kFsync, FsOp::kRename,
                          FsOp::kSyncDir, FsOp::kUnlink}) {
      stick.disk.add_rule({.op = op, .matches = second_there, .before = [](const FsCall&) {
                             ::kill(::getpid(), SIGKILL);
                           }});
    }
    (void)overwrite(second, place, sessions, stick.fs);
    ::_exit(0);
  });
  ASSERT_EQ(dir.read("out/photo.jpg"), "the second photo, a larger one");

  stand.replug();
  Mount stick(dir, stand.real);
  recover_interrupted_journals(sessions, stick.fs);
  const auto s1 = other_sessions(sessions, s0);
  ASSERT_EQ(s1.size(), 1u);
  const auto journal = load_session_journal(sessions, s1[0]);
  ASSERT_TRUE(journal);
  ASSERT_EQ(journal->entries.size(), 1u);
  EXPECT_TRUE(journal->entries[0].backup_path) << "the set-aside photo is in no journal";

  expect_restored(undo(sessions, s1[0], stick.fs));
  EXPECT_EQ(dir.read("out/photo.jpg"), "the first photo");
  stand.replug();
  Mount again(dir, stand.real);
  expect_restored(undo(sessions, s0, again.fs));
  EXPECT_EQ(dir.read("in0/photo.jpg"), "the first photo");
  EXPECT_EQ(dir.read("in1/photo.jpg"), "the second photo, a larger one");
  EXPECT_FALSE(std::filesystem::exists(dir / "out")) << "nothing stays at the place, no set-aside file";
}

// On the stick, which finds names whatever their case, the user's
// Images/b.JPG is replaced by an incoming b.jpg and the run undone: the
// user's photo comes back as b.JPG, its own name; so does one whose name
// differs in the case of a letter beyond ASCII.
void a_set_aside_photo_gets_its_own_spelling_back(const Stand& stand) {
  const struct {
    const char* users;
    const char* incoming;
  } kSpellings[] = {{"b.JPG", "b.jpg"}, {"\u00c9t\u00e9.jpg", "\u00e9t\u00e9.jpg"}};
  for (const auto& spelling : kSpellings) {
    SCOPED_TRACE(spelling.users);
    const testing::TempDir home;
    const testing::TempDir& dir = stand.stick;
    const auto sessions = home / "sessions";
    const auto incoming = dir.write(std::string("in/") + spelling.incoming, "the incoming photo");
    dir.write(std::string("Images/") + spelling.users, "the user's photo");
    std::string id;
    {
      Mount stick(dir, stand.real);
      id = overwrite(incoming, dir / "Images" / spelling.incoming, sessions, stick.fs);
    }
    EXPECT_EQ(dir.read(std::string("Images/") + spelling.incoming), "the incoming photo");

    stand.replug();
    Mount stick(dir, stand.real);
    expect_restored(undo(sessions, id, stick.fs));
    EXPECT_EQ(listing(dir / "Images"), spelling.users);
    EXPECT_EQ(dir.read(std::string("Images/") + spelling.users), "the user's photo");
    EXPECT_EQ(dir.read(std::string("in/") + spelling.incoming), "the incoming photo");
    std::filesystem::remove_all(dir / "Images");
    std::filesystem::remove_all(dir / "in");
  }
}

const struct {
  const char* name;
  void (*check)(const Stand&);
} kRows[] = {
    {"a set-aside photo survives a kill and a replug", a_set_aside_photo_survives_a_kill_and_a_replug},
    {"a set-aside photo gets its own spelling back", a_set_aside_photo_gets_its_own_spelling_back},
};

TEST(SetAsideFiles, TheFileAnOverwriteSetsAsideOnAStickComesBackAsItWas) {
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    const testing::TempDir stick;
    row.check(Stand{stick, false, [] {}});
  }
}

// The same on a real exFAT image mounted through FUSE, unmounted and
// mounted again for each replug.
TEST(SetAsideFiles, OnAnExfatStickTheFileAnOverwriteSetsAsideComesBackAsItWas) {
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    testing::ExfatDisk stick;
    if (!stick.mounted()) GTEST_SKIP() << stick.why_not();
    row.check(Stand{stick.dir(), true, [&stick] { ASSERT_TRUE(stick.remount()) << "the stick did not mount again"; }});
  }
}

}  // namespace
}  // namespace ordanex
