/*
 * Tests the history commands and the journal file helpers against a temporary sessions folder.
 * Journals are written with save_session_journal, then list_sessions is checked for its ordering
 * and delete_session for removing one journal and its pending log, refusing ids that do not name a
 * journal in the folder, and keeping the file when removal fails. FaultyFileSystem either only
 * counts calls or makes a chosen unlink fail.
 */
#include "storage/session_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/log.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using fs_testing::listing;

// A minimal journal with one rename entry, varied only by id and creation stamp.
SessionJournal journal_of(std::string id, std::string created_at) {
  SessionJournal journal;
  journal.meta.id = std::move(id);
  journal.meta.created_at = std::move(created_at);
  journal.meta.roots = {"/home/u/Downloads"};
  journal.meta.output_root = "/home/u/Downloads/Organized";
  journal.entries = {
      {"/home/u/Downloads/a.pdf", "/home/u/Downloads/Organized/a.pdf", TransferKind::kRename, 10, std::nullopt, false}};
  return journal;
}

TEST(ListSessions, GivesTheStoredMetasNewestFirst) {
  testing::TempDir dir;
  const auto sessions = dir / "sessions";
  // A sessions folder that does not exist lists as empty, encoded as [].
  EXPECT_EQ(session_metas_json(list_sessions(sessions)), "[]");
  SessionJournal undone = journal_of("b", "2024-02-01T09:00:00+01:00");
  undone.meta.reverted = true;
  undone.meta.reverted_at = "2024-02-02T09:00:00+01:00";
  ASSERT_TRUE(save_session_journal(sessions, journal_of("a", "2024-01-01T09:00:00+01:00")));
  ASSERT_TRUE(save_session_journal(sessions, undone));
  // A file whose name differs from its id is listed under the id inside it.
  ASSERT_TRUE(save_session_journal_file(sessions / "renamed.json", journal_of("c", "2024-03-01T09:00:00+01:00")));

  const auto metas = list_sessions(sessions);

  ASSERT_EQ(metas.size(), 3u);
  // Order follows the creation stamps, newest first, and the reverted session's meta comes back
  // with its reverted fields intact.
  EXPECT_EQ(metas[0].id, "c");
  EXPECT_EQ(metas[1], undone.meta);
  EXPECT_EQ(metas[2].id, "a");
}

TEST(DeleteSession, RemovesOnlyTheJournalFileOfAPlainId) {
  testing::TempDir dir;
  const auto sessions = dir / "data/sessions";
  ASSERT_TRUE(save_session_journal(sessions, journal_of("s1", "t1")));
  ASSERT_TRUE(save_session_journal(sessions, journal_of("s2", "t2")));
  // Transfers of s1 not yet folded into its journal, and a log of s2.
  std::ofstream(sessions / "s1.pending") << "{}\n";
  std::ofstream(sessions / "s2.pending") << "{}\n";
  log::ScopedCapture capture;

  ASSERT_TRUE(delete_session(sessions, "s1"));

  EXPECT_EQ(listing(sessions), "s2.json,s2.pending");
  const auto deleted = capture.with_message("session deleted from history");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].level, log::Level::kInfo);
  EXPECT_EQ(deleted[0].target, "quorvane_lib::storage");
  EXPECT_EQ(deleted[0].field_value("session"), "s1");

  // With s1.json gone the stat check fails, so a second delete reports the session as not found.
  auto again = delete_session(sessions, "s1");
  ASSERT_FALSE(again);
  EXPECT_EQ(format_app_error(again.error()), "Session not found: s1");
}

TEST(DeleteSession, RefusesWhatIsNotOneOfItsJournalsAndTouchesNothing) {
  testing::TempDir dir;
  const auto sessions = dir / "data/sessions";
  ASSERT_TRUE(save_session_journal(sessions, journal_of("s2", "t2")));
  // What a traversal would reach: journals and settings outside the folder.
  ASSERT_TRUE(save_session_journal(dir / "data", journal_of("settings", "t")));
  dir.write("data/sessions/s2.json.bak", "x");
  // Traversals, absolute paths, separators, an empty id, one with a NUL kept by the length-3
  // constructor, and an id with no file: each must be refused before any removal.
  const std::string ids[] = {"../settings",          "..",  ".", "", "a/../../settings", "/etc/passwd", "s2/", "x\\y",
                             std::string("s2\0", 3), "none"};
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    // No fault is set here; the FaultyFileSystem only counts unlink and rmdir calls, both of which
    // must stay at zero.
    FaultyFileSystem fs;
    auto deleted = delete_session(sessions, id, fs);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), AppError(errors::SessionNotFound{id}));
    EXPECT_EQ(fs.calls(FsOp::kUnlink), 0);
    EXPECT_EQ(fs.calls(FsOp::kRmdir), 0);
  }
  // s2.json.bak shares a prefix with a real journal and settings.json sits one level up; both
  // survive every refused id.
  EXPECT_EQ(listing(sessions), "s2.json,s2.json.bak");
  EXPECT_EQ(listing(dir / "data"), "sessions,settings.json");
}

TEST(DeleteSession, AFailedRemovalKeepsTheFile) {
  testing::TempDir dir;
  ASSERT_TRUE(save_session_journal(dir.path(), journal_of("s1", "t1")));
  std::filesystem::create_directory(dir / "folder.json");

  FaultyFileSystem fs;
  // The first unlink fails with EACCES, which maps to PermissionDenied on s1.json.
  fs.fail_nth(FsOp::kUnlink, 1, EACCES);
  auto denied = delete_session(dir.path(), "s1", fs);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), AppError(errors::PermissionDenied{dir / "s1.json"}));

  // folder.json is a directory: stat finds it, the unlink then fails as an IO error naming it, and
  // it stays in the listing.
  auto folder = delete_session(dir.path(), "folder");
  ASSERT_FALSE(folder);
  EXPECT_EQ(error_code(folder.error()), "IO_ERROR");
  EXPECT_EQ(fs_testing::path_of(folder.error()), dir / "folder.json");
  EXPECT_EQ(listing(dir.path()), "folder.json,s1.json");
}

TEST(SessionJournalFile, LoadsAndSavesByPath) {
  testing::TempDir dir;
  const SessionJournal journal = journal_of("s1", "t1");
  // Saving by path creates the missing nested folder and accepts any file name.
  ASSERT_TRUE(save_session_journal_file(dir / "nested/any-name.json", journal));
  EXPECT_EQ(dir.read("nested/any-name.json"), serialize_session_journal(journal));
  EXPECT_EQ(load_session_journal_file(dir / "nested/any-name.json").value(), journal);

  auto missing = load_session_journal_file(dir / "none.json");
  ASSERT_FALSE(missing);
  // Loading by path gives PathNotFound for a missing file, while a repeated meta key gives a
  // serialization error.
  EXPECT_EQ(missing.error(), AppError(errors::PathNotFound{dir / "none.json"}));
  dir.write("bad.json", "{\"meta\":{},\"meta\":{}}");
  auto bad = load_session_journal_file(dir / "bad.json");
  ASSERT_FALSE(bad);
  EXPECT_EQ(error_code(bad.error()), "SERIALIZATION_ERROR");
}

}  // namespace
}  // namespace ordanex
