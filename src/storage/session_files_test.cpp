/*
 * Exercises the session journal files against a temporary folder: id safety, saving with its file
 * modes and log line, a save that fails midway, the error each failed load gives, the listing's
 * order and what it skips, and the filtered loading that reads each journal's head first. A
 * FaultyFileSystem counts calls per operation and can fail the nth one, which shows that unsafe
 * ids touch nothing and that a failed rename leaves the earlier journal in place. A ScopedCapture
 * sees only the log events made after it is created, so saves done before it never show up among
 * the events checked.
 */
#include "storage/session_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json_writer.hpp"
#include "base/log.hpp"
#include "fs/faulty_file_system.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using fs_testing::listing;

// Only the id and the stamp vary; every journal has the same single rename entry, so the tests can
// tell journals apart by id and order them by created_at.
SessionJournal journal_of(std::string id, std::string created_at) {
  SessionJournal journal;
  journal.meta.id = std::move(id);
  journal.meta.created_at = std::move(created_at);
  journal.meta.roots = {"/home/u/Downloads"};
  journal.meta.output_root = "/home/u/Downloads/Organized";
  journal.entries = {{"/home/u/Downloads/a.pdf", "/home/u/Downloads/Organized/Documents/a.pdf", TransferKind::kRename,
                      10, std::nullopt, false}};
  return journal;
}

// Keeps the order of `metas`, so comparing against an expected vector checks the listing order as
// well as its contents.
std::vector<std::string> ids_of(const std::vector<SessionMeta>& metas) {
  std::vector<std::string> ids;
  for (const auto& meta : metas) ids.push_back(meta.id);
  return ids;
}

TEST(SessionFiles, UnsafeIdsAreSessionNotFoundAndTouchNothing) {
  testing::TempDir dir;
  const auto sessions = dir / "sessions";
  // A valid journal one level up: what "../settings" would reach.
  dir.write("settings.json", serialize_session_journal(journal_of("settings", "t")));
  // The last id is built with an explicit length of 3; a plain literal would stop at the NUL and
  // give just "a", which is a safe id.
  const std::string unsafe[] = {"", ".", "..", "../settings", "a/b", "/etc/passwd", "a\\b", std::string("a\0b", 3)};
  for (const std::string& id : unsafe) {
    // A fresh FaultyFileSystem for each id, so its call counts start at zero and show what this id
    // alone did.
    FaultyFileSystem fs;
    auto loaded = load_session_journal(sessions, id, fs);
    ASSERT_FALSE(loaded) << id;
    EXPECT_EQ(loaded.error(), AppError(errors::SessionNotFound{id}));

    auto saved = save_session_journal(sessions, journal_of(id, "t"), fs);
    ASSERT_FALSE(saved) << id;
    EXPECT_EQ(saved.error(), AppError(errors::SessionNotFound{id}));
    EXPECT_EQ(session_journal_path(sessions, id).error(), AppError(errors::SessionNotFound{id}));
    // Zero stats, opens, mkdirs and renames means the id was refused before any path was built or
    // any folder made.
    for (FsOp op : {FsOp::kStat, FsOp::kOpen, FsOp::kMkdir, FsOp::kRename}) EXPECT_EQ(fs.calls(op), 0) << id;
  }
  // Only the decoy file is left, so no sessions folder was created and nothing reached the parent
  // folder.
  EXPECT_EQ(listing(dir.path()), "settings.json");
  // Dots inside a name are fine: only the whole "." and ".." are refused.
  EXPECT_EQ(session_journal_path(sessions, "a..b").value(), sessions / "a..b.json");
  // The extension is simply appended: "..." becomes "....json", which stays inside the folder.
  EXPECT_EQ(session_journal_path(sessions, "...").value(), sessions / "....json");
}

TEST(SessionFiles, SaveWritesTheIdDotJsonAndLogsIt) {
  testing::TempDir dir;
  const auto sessions = dir / "sessions";
  const SessionJournal journal = journal_of("0b6c58c4-2f5e-4d8a-9a43-1c0f6e1d2b7a", "2024-03-05T14:07:09+01:00");
  log::ScopedCapture capture;

  auto path = save_session_journal(sessions, journal);

  ASSERT_TRUE(path) << format_app_error(path.error());
  EXPECT_EQ(*path, sessions / "0b6c58c4-2f5e-4d8a-9a43-1c0f6e1d2b7a.json");
  EXPECT_EQ(listing(sessions), "0b6c58c4-2f5e-4d8a-9a43-1c0f6e1d2b7a.json");
  EXPECT_EQ(dir.read("sessions/0b6c58c4-2f5e-4d8a-9a43-1c0f6e1d2b7a.json"), serialize_session_journal(journal));
  // The mask 07777 keeps the setuid, setgid and sticky bits too, so equality with 0600 also shows
  // that none of them is set.
  EXPECT_EQ(fs_testing::lstat_of(*path).st_mode & 07777, 0600u);
  EXPECT_EQ(fs_testing::lstat_of(sessions).st_mode & 07777, 0700u);
  const auto saved = capture.with_message("session journal saved");
  // Exactly one "saved" event, whose session and path fields must match the id and the path the
  // call returned.
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].target, "quorvane_lib::storage");
  EXPECT_EQ(saved[0].field_value("session"), "0b6c58c4-2f5e-4d8a-9a43-1c0f6e1d2b7a");
  EXPECT_EQ(saved[0].field_value("path"), path->string());

  // Marked reverted and saved again: the same file, replaced.
  SessionJournal reverted = journal;
  // A second save under the same id must replace the file, not add one: the listing still shows
  // one name and loading gives the changed journal.
  reverted.meta.reverted = true;
  reverted.meta.reverted_at = "2024-03-06T08:00:00+01:00";
  ASSERT_TRUE(save_session_journal(sessions, reverted));
  EXPECT_EQ(listing(sessions), "0b6c58c4-2f5e-4d8a-9a43-1c0f6e1d2b7a.json");
  EXPECT_EQ(load_session_journal(sessions, journal.meta.id).value(), reverted);
}

TEST(SessionFiles, AFailedSaveKeepsTheEarlierJournal) {
  testing::TempDir dir;
  const SessionJournal journal = journal_of("s1", "t1");
  ASSERT_TRUE(save_session_journal(dir.path(), journal));
  FaultyFileSystem fs;
  // Fails the first rename through `fs` with EIO, the step that would put "s1.tmp" in place of
  // "s1.json", so the write has happened but the swap has not.
  fs.fail_nth(FsOp::kRename, 1, EIO);
  SessionJournal changed = journal;
  changed.meta.reverted = true;
  log::ScopedCapture capture;

  auto saved = save_session_journal(dir.path(), changed, fs);

  ASSERT_FALSE(saved);
  EXPECT_EQ(error_code(saved.error()), "IO_ERROR");
  // Loaded through the real file system: the earlier journal must be intact, and no "saved" line
  // may have been logged for the failed save.
  EXPECT_EQ(load_session_journal(dir.path(), "s1").value(), journal);
  EXPECT_TRUE(capture.with_message("session journal saved").empty());
  EXPECT_TRUE(list_session_metas(dir.path()).size() == 1);  // a left-over s1.tmp is never listed
}

TEST(SessionFiles, LoadErrors) {
  testing::TempDir dir;
  // Text a JSON reader rejects; the case below pins the reader's exact message and position.
  dir.write("sessions/bad.json", "{\"meta\": nope}");
  // Latin-1 bytes, not valid UTF-8: this surfaces as an Io error naming the file rather than as a
  // Serialization error.
  dir.write("sessions/latin1.json", "\xe9t\xe9");
  struct Case {
    const char* name;
    std::filesystem::path sessions;
    std::string id;
    std::string code;
    std::string message;
  };
  const Case cases[] = {
      {"no sessions folder", dir / "none", "abc", "SESSION_NOT_FOUND", "Session not found: abc"},
      {"no such journal", dir / "sessions", "abc", "SESSION_NOT_FOUND", "Session not found: abc"},
      {"invalid JSON", dir / "sessions", "bad", "SERIALIZATION_ERROR",
       "Serialization error: expected ident at line 1 column 11"},
      {"not UTF-8", dir / "sessions", "latin1", "IO_ERROR",
       "File error at " + (dir / "sessions/latin1.json").string() + ": stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    auto loaded = load_session_journal(c.sessions, c.id);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(error_code(loaded.error()), c.code) << c.name;
    EXPECT_EQ(format_app_error(loaded.error()), c.message) << c.name;
  }
}

TEST(SessionFiles, ListingIsNewestFirstAndSkipsWhatIsNotAJournal) {
  testing::TempDir dir;
  const auto sessions = dir / "sessions";
  ASSERT_TRUE(save_session_journal(sessions, journal_of("old", "2024-01-01T09:00:00+01:00")));
  ASSERT_TRUE(save_session_journal(sessions, journal_of("new", "2024-03-01T09:00:00+01:00")));
  // Byte comparison of the stamps: at offset 19, "." (0x2E) sorts after "+" (0x2B), so
  // "…09:00:00.5+01:00" counts as newer than "…09:00:00+01:00" and comes first.
  ASSERT_TRUE(save_session_journal(sessions, journal_of("new-fraction", "2024-03-01T09:00:00.5+01:00")));
  for (const char* id : {"same-1", "same-2", "same-3"}) {
    ASSERT_TRUE(save_session_journal(sessions, journal_of(id, "2024-02-01T09:00:00+01:00")));
  }
  // A 2099 stamp would put this journal first if any of the decoy files below were listed, so its
  // absence shows they were all skipped.
  const std::string valid = serialize_session_journal(journal_of("ignored", "2099-01-01T00:00:00+00:00"));
  dir.write("sessions/notes.txt", valid);
  // Wrong case, wrong extension and a left-over tmp are skipped silently, and ".json" is neither
  // listed nor warned about.
  dir.write("sessions/upper.JSON", valid);
  dir.write("sessions/left-over.tmp", valid);
  dir.write("sessions/.json", valid);
  dir.write("sessions/broken.json", "{\"meta\":");
  // A folder whose name ends in ".json" counts as a json entry, so failing to read it is logged,
  // as the broken file is.
  std::filesystem::create_directory(sessions / "folder.json");
  log::ScopedCapture capture;

  const auto metas = list_session_metas(sessions);

  // Equal stamps keep the order in which the folder lists them.
  std::vector<std::string> same_order;
  // Files with equal stamps must keep the folder's listing order, which the file system decides,
  // so the expected order is read from the real listing.
  const std::vector<std::string> names = real_file_system().list_dir(sessions).value();
  for (const std::string& name : names) {
    // Drops ".json" (5 characters): "same-2.json" becomes "same-2".
    if (name.starts_with("same-")) same_order.push_back(name.substr(0, name.size() - 5));
  }
  std::vector<std::string> expected = {"new-fraction", "new"};
  expected.insert(expected.end(), same_order.begin(), same_order.end());
  expected.push_back("old");
  EXPECT_EQ(ids_of(metas), expected);

  std::vector<std::string> warned;
  // Every event captured must be this warning, since the saves happened before the capture began.
  for (const auto& event : capture.events()) {
    EXPECT_EQ(event.message, "skipping unreadable session");
    EXPECT_EQ(event.level, log::Level::kWarn);
    warned.push_back(std::filesystem::path(event.field_value("path")).filename());
  }
  // Sorted because the warnings follow the listing order, which is not fixed.
  std::sort(warned.begin(), warned.end());
  EXPECT_EQ(warned, (std::vector<std::string>{"broken.json", "folder.json"}));
}

// Each journal's head tells its session; only the journals taken are read
// whole, and those that are not whole journals are passed over in silence.
TEST(SessionFiles, JournalsAreTakenByTheirMetaAndReadWhole) {
  testing::TempDir dir;
  const auto sessions = dir / "sessions";
  SessionJournal long_meta = journal_of("take-long-meta", "2024-01-01T09:00:00+01:00");
  // 2000 roots of 68 characters each make the meta alone larger than the head read first, so
  // reading the meta must not stop at the head.
  long_meta.meta.roots.assign(2000, "/home/u/" + std::string(60, 'r'));  // the meta alone passes the head
  SessionJournal many = journal_of("take-many", "2024-01-02T09:00:00+01:00");
  // 3000 entries run far past the head, so equality with `many` shows the journal was read whole
  // and not just its meta.
  many.entries.assign(3000, many.entries.front());  // entries far past the head
  SessionJournal cut = journal_of("take-cut", "2024-01-03T09:00:00+01:00");
  cut.entries.assign(3000, cut.entries.front());
  for (const SessionJournal& journal : {long_meta, many, journal_of("skip", "2024-01-04T09:00:00+01:00")}) {
    ASSERT_TRUE(save_session_journal(sessions, journal));
  }
  const std::string cut_text = serialize_session_journal(cut);
  // Cutting the last 100 bytes keeps a valid meta that the filter takes, but the whole read then
  // fails, so the journal is dropped without a log line.
  dir.write("sessions/take-cut.json", cut_text.substr(0, cut_text.size() - 100));
  // The array form [meta, [], []] holds exactly the three required elements (meta, entries,
  // createdDirs), and reading it whole gives no entries.
  std::string array_form;
  JsonWriter w(array_form);
  w.begin_array();
  write_session_meta(w, journal_of("take-array", "2024-01-05T09:00:00+01:00").meta);
  w.begin_array().end_array().begin_array().end_array().end_array();
  dir.write("sessions/take-array.json", array_form);
  // No complete meta, so this file fails at its head and is passed over silently.
  dir.write("sessions/broken.json", "{\"meta\":");
  log::ScopedCapture capture;

  auto journals =
      load_session_journals_where(sessions, [](const SessionMeta& meta) { return meta.id.starts_with("take"); });

  // Results follow the folder's listing order, so they are sorted by id before being compared.
  std::sort(journals.begin(), journals.end(),
            [](const SessionJournal& a, const SessionJournal& b) { return a.meta.id < b.meta.id; });
  // Three of the four "take" files: take-cut is missing because only its head could be read.
  ASSERT_EQ(journals.size(), 3u);
  EXPECT_EQ(journals[0].meta.id, "take-array");
  EXPECT_TRUE(journals[0].entries.empty());
  EXPECT_EQ(journals[1], long_meta);
  EXPECT_EQ(journals[2], many);
  EXPECT_TRUE(capture.events().empty());
}

TEST(SessionFiles, ListingAMissingFolderIsEmptyAndSilent) {
  testing::TempDir dir;
  log::ScopedCapture capture;
  // A missing folder gives an empty list, and no event of any level is logged.
  EXPECT_TRUE(list_session_metas(dir / "sessions").empty());
  EXPECT_TRUE(capture.events().empty());
}

}  // namespace
}  // namespace ordanex
