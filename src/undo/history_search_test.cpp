#include "undo/history_search.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using testing::TempDir;

SessionJournal journal_of(std::string id, std::string created_at, std::vector<JournalEntry> entries,
                          bool reverted = false) {
  SessionJournal journal;
  journal.meta.id = std::move(id);
  journal.meta.created_at = std::move(created_at);
  journal.meta.reverted = reverted;
  journal.entries = std::move(entries);
  return journal;
}

JournalEntry entry(std::string source, std::string destination) {
  return JournalEntry{std::move(source), std::move(destination), TransferKind::kRename, 1, std::nullopt, false};
}

// Three sessions of 300 matching entries each, saved oldest first so the
// folder order is not the answer.
class HistoryLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* stamps[] = {"2024-01-01T10:00:00+01:00", "2024-02-01T10:00:00+01:00", "2024-03-01T10:00:00+01:00"};
    const char* ids[] = {"old", "mid", "new"};
    for (int s = 0; s < 3; ++s) {
      std::vector<JournalEntry> entries;
      for (int i = 0; i < 300; ++i) {
        entries.push_back(entry("/home/u/in/photo-" + std::to_string(i) + ".jpg",
                                "/home/u/out/Images/photo-" + std::to_string(i) + ".jpg"));
      }
      ASSERT_TRUE(save_session_journal(dir_.path(), journal_of(ids[s], stamps[s], entries)));
    }
  }
  TempDir dir_;
};

TEST_F(HistoryLimits, TheLimitIsBoundedAndTheNewestSessionsComeFirstInJournalOrder) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> limit;
    std::size_t count;
    const char* last_session;
    const char* last_source;
  };
  const Case cases[] = {
      {"no limit gives 50", std::nullopt, 50, "new", "/home/u/in/photo-49.jpg"},
      {"zero gives one", 0, 1, "new", "/home/u/in/photo-0.jpg"},
      {"a plain limit", 7, 7, "new", "/home/u/in/photo-6.jpg"},
      {"a limit spanning two sessions", 301, 301, "mid", "/home/u/in/photo-0.jpg"},
      {"above 500 gives 500", 1000, 500, "mid", "/home/u/in/photo-199.jpg"},
      {"exactly 500", 500, 500, "mid", "/home/u/in/photo-199.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto hits = search_file_history(dir_.path(), "PHOTO", c.limit);
    ASSERT_EQ(hits.size(), c.count);
    EXPECT_EQ(hits.front().session_id, "new");
    EXPECT_EQ(hits.front().source_path, "/home/u/in/photo-0.jpg");
    EXPECT_EQ(hits.back().session_id, c.last_session);
    EXPECT_EQ(hits.back().source_path, c.last_source);
  }
}

TEST(HistorySearch, QueriesAreTrimmedLowerCasedPlainText) {
  TempDir dir;
  ASSERT_TRUE(save_session_journal(
      dir.path(), journal_of("s1", "2024-01-01T10:00:00+01:00",
                             {entry("/home/u/Ärger/brief.txt", "/home/u/Documents/brief.txt"),
                              entry("/home/u/a+b (1).txt", "/home/u/Other/a+b (1).txt"),
                              entry("/home/u/x.y", "/home/u/Other/xzy"), entry("/home/u/Book.PDF", "/d/Book.pdf")})));
  struct Case {
    const char* name;
    std::string query;
    std::vector<std::string> sources;
  };
  const std::vector<Case> cases = {
      {"blank", " \t\u3000 ", {}},
      {"capitals outside ASCII", "  äRGER ", {"/home/u/Ärger/brief.txt"}},
      {"a match in the destination only", "documents", {"/home/u/Ärger/brief.txt"}},
      {"across components", "u/documents/br", {"/home/u/Ärger/brief.txt"}},
      {"both paths match: one hit", "book.pdf", {"/home/u/Book.PDF"}},
      {"pattern syntax is literal", "a+b (1)", {"/home/u/a+b (1).txt"}},
      {"a point is not a wildcard", "x.y", {"/home/u/x.y"}},
      {"a bracket that no pattern reader would accept", "[(", {}},
      {"a very long query", std::string(10000, 'a'), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> sources;
    for (const HistoryHit& hit : search_file_history(dir.path(), c.query, std::nullopt)) {
      sources.push_back(hit.source_path);
    }
    EXPECT_EQ(sources, c.sources);
  }
}

TEST(HistorySearch, HitsCarryTheirSessionAndUnreadableJournalsAreSkipped) {
  TempDir dir;
  ASSERT_TRUE(save_session_journal(dir.path(), journal_of("undone", "2024-01-01T10:00:00+01:00",
                                                          {entry("/in/report.pdf", "/out/report.pdf")}, true)));
  dir.write("broken.json", "{\"meta\": ");
  auto hits = search_file_history(dir.path(), "report", 10);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], (HistoryHit{"undone", "2024-01-01T10:00:00+01:00", "/in/report.pdf", "/out/report.pdf", true,
                                 "report.pdf"}));
  EXPECT_EQ(history_hits_json(hits),
            R"([{"sessionId":"undone","sessionCreatedAt":"2024-01-01T10:00:00+01:00","sourcePath":"/in/report.pdf",)"
            R"("destinationPath":"/out/report.pdf","reverted":true,"fileName":"report.pdf"}])");
  EXPECT_TRUE(search_file_history(dir.path() / "missing", "report", 10).empty());
}

// A damaged or sparse "journal" larger than any real one is refused by its
// size, never read into memory.
TEST(HistorySearch, AJournalFileBeyondTheSizeCapIsNotRead) {
  TempDir dir;
  ASSERT_TRUE(save_session_journal(dir.path(), journal_of("s", "2024-01-01T10:00:00+01:00",
                                                          {entry("/in/report.pdf", "/out/report.pdf")})));
  const std::filesystem::path huge = dir / "huge.json";
  dir.write("huge.json", "");
  std::filesystem::resize_file(huge, kMaxJournalFileBytes + 1);  // sparse: costs no disk
  FaultyFileSystem fs;
  int reads = 0;
  for (FsOp op : {FsOp::kRead, FsOp::kPread}) {
    // Fails a read of the huge file at once, so a fault costs no memory;
    // the count tells whether it was read at all.
    fs.add_rule(FaultRule{op, EIO, 0, -1, [&](const FsCall& call) { return call.path == huge; },
                          [&](const FsCall&) { ++reads; }});
  }
  auto hits = search_file_history(dir.path(), "report", 10, fs);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].session_id, "s");
  EXPECT_EQ(reads, 0);
}

TEST(HistorySearch, FileNameIsTheLastComponent) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"/a/b/c.txt", "c.txt"}, {"/a/b/", "b"}, {"/", "file"},     {"", "file"},
      {"/a/..", "file"},       {"/a/.", "a"},  {"rel", "rel"},    {"/a//b", "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(history_file_name(c.path), c.name) << c.path;
}

TEST(HistorySearch, AJournalSavedAgainOrDeletedIsSeenAtTheNextSearch) {
  TempDir dir;
  auto sources = [&](std::string_view query) {
    std::vector<std::string> found;
    for (const HistoryHit& hit : search_file_history(dir.path(), query, std::nullopt)) {
      found.push_back(hit.source_path + (hit.reverted ? " reverted" : ""));
    }
    return found;
  };
  SessionJournal journal = journal_of("s", "2024-01-01T10:00:00+01:00", {entry("/in/alpha.txt", "/out/alpha.txt")});
  ASSERT_TRUE(save_session_journal(dir.path(), journal));
  EXPECT_EQ(sources("alpha"), std::vector<std::string>{"/in/alpha.txt"});

  // Same size, same second: only the file's identity tells the change.
  journal.entries[0] = entry("/in/bravo.txt", "/out/bravo.txt");
  ASSERT_TRUE(save_session_journal(dir.path(), journal));
  EXPECT_EQ(sources("alpha"), std::vector<std::string>{});
  EXPECT_EQ(sources("bravo"), std::vector<std::string>{"/in/bravo.txt"});

  journal.meta.reverted = true;
  ASSERT_TRUE(save_session_journal(dir.path(), journal));
  EXPECT_EQ(sources("bravo"), std::vector<std::string>{"/in/bravo.txt reverted"});

  std::filesystem::remove(dir / "s.json");
  EXPECT_EQ(sources("bravo"), std::vector<std::string>{});
}

}  // namespace
}  // namespace ordanex
