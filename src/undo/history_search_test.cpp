/*
 * Tests the history search against session journals in temporary folders: journals are saved
 * through the storage code or written by hand as raw JSON, so that paths can carry escapes.
 * reference_search recomputes every expected answer by parsing each file and lower-casing each
 * path in full, and each search is repeated to compare the cached answer with the first one.
 * Warnings are captured to count skipped files, and a FaultyFileSystem counts reads of an
 * oversized file. A search leaves the process-wide cache holding only the searched folder's files,
 * so each test's own TempDir makes its first search read every file again.
 */
#include "undo/history_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/text.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using testing::TempDir;

// Sets only the meta fields the search reports (id, createdAt, reverted) plus the entries; every
// other meta field keeps its default.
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
  // A rename with its other fields fixed, so entries built here differ only in their two paths;
  // `undone` can be changed afterwards, as the restored-file case does.
  return JournalEntry{std::move(source), std::move(destination), TransferKind::kRename, 1, std::nullopt, false};
}

// Three sessions of 300 matching entries each, saved oldest first so the
// folder order is not the answer.
class HistoryLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stamps rise with the ids, so "new" is the newest session even though it is saved last
    // and the folder's listing order need not match.
    const char* stamps[] = {"2024-01-01T10:00:00+01:00", "2024-02-01T10:00:00+01:00", "2024-03-01T10:00:00+01:00"};
    const char* ids[] = {"old", "mid", "new"};
    for (int s = 0; s < 3; ++s) {
      std::vector<JournalEntry> entries;
      for (int i = 0; i < 300; ++i) {
        entries.push_back(entry("/home/u/in/photo-" + std::to_string(i) + ".jpg",
                                "/home/u/out/Images/photo-" + std::to_string(i) + ".jpg"));
      }
      // An ASSERT in SetUp ends only SetUp, so a failed save shows up as a failure here rather
      // than as a misleading search result.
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
  // Traced for 301: "new" gives its 300 entries, then "mid" gives photo-0. For 1000, the limit
  // clamps to 500, which is 300 from "new" plus 200 from "mid", ending at photo-199; "old" is
  // never reached.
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
    // The upper-case query is lower-cased to "photo", which every source holds, so the count
    // depends only on the limit.
    auto hits = search_file_history(dir_.path(), "PHOTO", c.limit);
    ASSERT_EQ(hits.size(), c.count);
    // Always "new" photo-0, whatever the limit: sessions come newest first and entries come in
    // journal order.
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
  // The blank query includes U+3000, which the Unicode trim removes, leaving an empty needle and
  // no hits. The 10000-byte query is longer than any path, so the ASCII comparison rejects it by
  // length alone.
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
  // A truncated object that cannot parse: the search skips it and still returns the readable
  // journal beside it.
  dir.write("broken.json", "{\"meta\": ");
  auto hits = search_file_history(dir.path(), "report", 10);
  ASSERT_EQ(hits.size(), 1u);
  // `reverted` comes from the session's own flag, and fileName is the last component of the
  // source.
  EXPECT_EQ(hits[0], (HistoryHit{"undone", "2024-01-01T10:00:00+01:00", "/in/report.pdf", "/out/report.pdf", true,
                                 "report.pdf"}));
  EXPECT_EQ(history_hits_json(hits),
            R"([{"sessionId":"undone","sessionCreatedAt":"2024-01-01T10:00:00+01:00","sourcePath":"/in/report.pdf",)"
            R"("destinationPath":"/out/report.pdf","reverted":true,"fileName":"report.pdf"}])");
  // A folder that does not exist lists nothing, so the result is an empty list rather than a
  // failure.
  EXPECT_TRUE(search_file_history(dir.path() / "missing", "report", 10).empty());

  // A session left undoable by a sealed file: the file its undo brought
  // back is restored, the other not.
  JournalEntry back = entry("/in/notes.txt", "/out/notes.txt");
  // The session itself is not reverted, so only this entry's kRestored state makes its hit count
  // as restored.
  back.undone = UndoneState::kRestored;
  ASSERT_TRUE(save_session_journal(dir.path(), journal_of("half", "2024-01-02T10:00:00+01:00",
                                                          {back, entry("/in/notes.key", "/out/notes.key.vault")})));
  std::vector<std::string> found;
  for (const HistoryHit& hit : search_file_history(dir.path(), "notes", 10)) {
    found.push_back(hit.source_path + (hit.reverted ? " restored" : ""));
  }
  // Journal order is kept: notes.key follows notes.txt, and its "vault" destination plays no part,
  // because its source already matches.
  EXPECT_EQ(found, (std::vector<std::string>{"/in/notes.txt restored", "/in/notes.key"}));
}

// A journal file written by hand, so that its paths can be stored with
// escapes: `paths` are source and destination as they appear between the
// quotes of the file.
std::string raw_journal(std::string_view id, std::string_view created_at,
                        const std::vector<std::pair<std::string, std::string>>& paths) {
  // Paths are pasted between the quotes as given, so a backslash in the caller's text becomes a
  // JSON escape in the file; the remaining meta fields are fixed.
  std::string text = R"({"meta":{"id":")" + std::string(id) + R"(","createdAt":")" + std::string(created_at) +
                     R"(","roots":["/home/u"],"outputRoot":"/out","operation":"move","fileCount":)" +
                     std::to_string(paths.size()) +
                     R"(,"totalBytes":0,"reverted":false,"revertedAt":null},"entries":[)";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) text += ",";
    text += R"({"sourcePath":")" + paths[i].first + R"(","destinationPath":")" + paths[i].second +
            R"(","kind":"rename","size":1,"backupPath":null,"encrypted":false})";
  }
  return text + R"(],"createdDirs":[]})";
}

// What the search must give, worked out the long way: every journal parsed,
// every path lower-cased in full.
std::vector<HistoryHit> reference_search(const std::filesystem::path& dir, std::string_view query,
                                         std::optional<std::uint64_t> limit) {
  std::vector<SessionJournal> journals;
  // Every file of the folder is tried, and any that does not parse is left out, as the search
  // skips unreadable journals.
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(file.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (auto journal = parse_session_journal(text.str())) journals.push_back(std::move(*journal));
  }
  // A stable sort by createdAt, newest first, which is the search's own order, with ties kept in
  // directory order.
  std::stable_sort(journals.begin(), journals.end(),
                   [](const auto& a, const auto& b) { return a.meta.created_at > b.meta.created_at; });
  const std::string needle = to_lower(trim(query));
  std::vector<HistoryHit> hits;
  for (const SessionJournal& journal : journals) {
    for (const JournalEntry& e : journal.entries) {
      if (to_lower(e.source_path).find(needle) == std::string::npos &&
          to_lower(e.destination_path).find(needle) == std::string::npos) {
        continue;
      }
      hits.push_back(HistoryHit{journal.meta.id, journal.meta.created_at, e.source_path, e.destination_path,
                                journal.meta.reverted || e.undone == UndoneState::kRestored,
                                history_file_name(e.source_path)});
    }
  }
  // The reference collects every hit and then truncates, while the search stops early; the two
  // must give the same prefix.
  hits.resize(std::min<std::size_t>(hits.size(), effective_history_limit(limit)));
  return hits;
}

// The first search of a journal file may rule it out by its bytes before
// looking at its entries; the later ones look at the kept entries. Both
// must find exactly what a full parse finds, whatever the letter case,
// alphabet or escapes, and a broken journal is reported once per search.
TEST(HistorySearch, TheFirstSearchFindsWhatAFullParseFinds) {
  const std::string kelvin_sign = "\xe2\x84\xaa";  // lower-cases to "k"
  auto fill = [&](const TempDir& dir) {
    dir.write("later.json", raw_journal("later", "2024-06-01T10:00:00+01:00",
                                        {{"/home/u/Photos/summer-1.jpg", "/out/Images/summer-1.jpg"},
                                         {"/home/u/Photos/summer-2.jpg", "/out/Images/summer-2.jpg"}}));
    // Pure ASCII with no backslash, so a first search can rule this file out from its bytes, for
    // example for "ß" or "KELVIN/".
    dir.write("plain.json", raw_journal("plain", "2024-05-01T10:00:00+01:00",
                                        {{"/home/u/Photos/Summer.JPG", "/out/Images/Summer.JPG"},
                                         {"/home/u/Docs/Tax 2023.pdf", "/out/Documents/Tax 2023.pdf"}}));
    dir.write("escaped.json", raw_journal("escaped", "2024-04-01T10:00:00+01:00",
                                          {{R"(/home/u/\u004Belvin/notes.txt)", "/out/Documents/notes.txt"},
                                           {R"(/home/u\/slash\/b.txt)", "/out/b.txt"},
                                           {R"(/home/u/say \"hi\".txt)", "/out/say.txt"},
                                           {R"(/home/u/back\\slash.txt)", "/out/bs.txt"}}));
    // Non-ASCII bytes keep this file from being ruled out by its bytes; the Kelvin sign's path
    // matches "kiln.txt" only after full lower-casing.
    dir.write("unicode.json", raw_journal("unicode", "2024-03-01T10:00:00+01:00",
                                          {{"/home/u/Ärger/Straße.txt", "/out/Documents/Straße.txt"},
                                           {"/home/u/ΣΟΦΙΑ/λόγος.txt", "/out/Documents/λόγος.txt"},
                                           {"/home/u/" + kelvin_sign + "iln.txt", "/out/Other/kiln.bak"}}));
    dir.write("broken.json", "{\"meta\": ");
    // Whole but not UTF-8 (a Latin-1 "Ä"): unreadable as well.
    dir.write("latin1.json", raw_journal("latin1", "2024-08-01T10:00:00+01:00",
                                         {{"/home/u/\xc4rger/alt.txt", "/out/Documents/alt.txt"}}));
  };
  struct Case {
    const char* name;
    std::string query;
    std::optional<std::uint64_t> limit;
    std::vector<std::string> sources;
  };
  // "STRASSE" lower-cases to "strasse", while "ß" stays "ß", so nothing matches. "rename" appears
  // in every file's kind field but in no path, so no hit. The slash query lists all 11 readable
  // entries, in the order later, plain, escaped, unicode.
  const std::vector<Case> cases = {
      {"upper case over several journals", "SUMMER", std::nullopt,
       {"/home/u/Photos/summer-1.jpg", "/home/u/Photos/summer-2.jpg", "/home/u/Photos/Summer.JPG"}},
      {"the limit inside the newest journal", "summer", 2,
       {"/home/u/Photos/summer-1.jpg", "/home/u/Photos/summer-2.jpg"}},
      {"the limit across journals", "summer", 3,
       {"/home/u/Photos/summer-1.jpg", "/home/u/Photos/summer-2.jpg", "/home/u/Photos/Summer.JPG"}},
      {"a destination in mixed case", "images/summer.jpg", std::nullopt, {"/home/u/Photos/Summer.JPG"}},
      {"a capital umlaut", "Ä", std::nullopt, {"/home/u/Ärger/Straße.txt"}},
      {"not in the journal that is not UTF-8", "rger/", std::nullopt, {"/home/u/Ärger/Straße.txt"}},
      {"sharp s", "ß", std::nullopt, {"/home/u/Ärger/Straße.txt"}},
      {"sharp s is not ss", "STRASSE", std::nullopt, {}},
      {"Greek capitals", "ΣΟΦΙΑ", std::nullopt, {"/home/u/ΣΟΦΙΑ/λόγος.txt"}},
      {"Greek with a final sigma", "ΛΌΓΟΣ", std::nullopt, {"/home/u/ΣΟΦΙΑ/λόγος.txt"}},
      {"the only match inside an escaped letter", "KELVIN/", std::nullopt, {"/home/u/Kelvin/notes.txt"}},
      {"a sign that lower-cases to ASCII", "kiln.txt", std::nullopt, {"/home/u/" + kelvin_sign + "iln.txt"}},
      {"across escaped slashes", "u/slash/b", std::nullopt, {"/home/u/slash/b.txt"}},
      {"a quote", "\"HI\"", std::nullopt, {"/home/u/say \"hi\".txt"}},
      {"a backslash", "back\\slash", std::nullopt, {"/home/u/back\\slash.txt"}},
      {"a slash matches every entry", "/", 500,
       {"/home/u/Photos/summer-1.jpg", "/home/u/Photos/summer-2.jpg", "/home/u/Photos/Summer.JPG",
        "/home/u/Docs/Tax 2023.pdf", "/home/u/Kelvin/notes.txt", "/home/u/slash/b.txt", "/home/u/say \"hi\".txt",
        "/home/u/back\\slash.txt", "/home/u/Ärger/Straße.txt", "/home/u/ΣΟΦΙΑ/λόγος.txt",
        "/home/u/" + kelvin_sign + "iln.txt"}},
      {"text only outside the paths", "rename", std::nullopt, {}},
      {"nothing", "no such thing", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;  // a new folder: its journals have not been read yet
    fill(dir);
    // The capture spans both searches, so each unreadable file is expected to warn twice.
    log::ScopedCapture capture;
    const std::vector<HistoryHit> first = search_file_history(dir.path(), c.query, c.limit);
    // The files are unchanged, so this search takes every journal from the cache, where may_hit
    // keeps its default of true; it therefore checks the entry-by-entry path against the
    // byte-filtered first search.
    const std::vector<HistoryHit> again = search_file_history(dir.path(), c.query, c.limit);
    std::vector<std::string> sources;
    for (const HistoryHit& hit : first) sources.push_back(hit.source_path);
    EXPECT_EQ(sources, c.sources);
    EXPECT_EQ(first, reference_search(dir.path(), c.query, c.limit));
    EXPECT_EQ(again, first);
    std::vector<std::string> unreadable;
    for (const auto& warning : capture.with_message("skipping unreadable session")) {
      unreadable.push_back(warning.field_value("path"));
    }
    // Sorted because the warnings come in the folder's listing order, which the test does not fix.
    std::sort(unreadable.begin(), unreadable.end());
    const std::string broken = (dir / "broken.json").string();
    const std::string latin1 = (dir / "latin1.json").string();
    EXPECT_EQ(unreadable, (std::vector<std::string>{broken, broken, latin1, latin1}));  // once per search
  }
}

// A damaged or sparse "journal" larger than any real one is refused by its
// size, never read into memory.
TEST(HistorySearch, AJournalFileBeyondTheSizeCapIsNotRead) {
  TempDir dir;
  ASSERT_TRUE(save_session_journal(dir.path(), journal_of("s", "2024-01-01T10:00:00+01:00",
                                                          {entry("/in/report.pdf", "/out/report.pdf")})));
  const std::filesystem::path huge = dir / "huge.json";
  dir.write("huge.json", "");
  // One byte over the cap is enough for the size check to refuse the file.
  std::filesystem::resize_file(huge, kMaxJournalFileBytes + 1);  // sparse: costs no disk
  FaultyFileSystem fs;
  int reads = 0;
  // Rules are set for both kinds of read, so any attempt to read the huge file, by either kind, is
  // counted.
  for (FsOp op : {FsOp::kRead, FsOp::kPread}) {
    // Fails a read of the huge file at once, so a fault costs no memory;
    // the count tells whether it was read at all.
    fs.add_rule(FaultRule{op, EIO, 0, -1, [&](const FsCall& call) { return call.path == huge; },
                          [&](const FsCall&) { ++reads; }});
  }
  auto hits = search_file_history(dir.path(), "report", 10, fs);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].session_id, "s");
  // Zero reads shows the oversized file was refused by its size before any read, while the normal
  // journal beside it was still found.
  EXPECT_EQ(reads, 0);
}

TEST(HistorySearch, FileNameIsTheLastComponent) {
  struct Case {
    const char* path;
    const char* name;
  };
  // Traced: "/a/b/" loses its trailing slash and gives "b". "/" keeps its single slash, leaving an
  // empty last component and "file". "/a/." recurses on "/a" and gives "a". In "/a//b", the last
  // slash splits off "b".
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
  // The journal is saved as "s.json" in the folder, which is the file removed at the end of this
  // test.
  SessionJournal journal = journal_of("s", "2024-01-01T10:00:00+01:00", {entry("/in/alpha.txt", "/out/alpha.txt")});
  ASSERT_TRUE(save_session_journal(dir.path(), journal));
  EXPECT_EQ(sources("alpha"), std::vector<std::string>{"/in/alpha.txt"});

  // Same size, same second: only the file's identity tells the change.
  journal.entries[0] = entry("/in/bravo.txt", "/out/bravo.txt");
  ASSERT_TRUE(save_session_journal(dir.path(), journal));
  EXPECT_EQ(sources("alpha"), std::vector<std::string>{});
  EXPECT_EQ(sources("bravo"), std::vector<std::string>{"/in/bravo.txt"});

  journal.meta.reverted = true;
  // Only the reverted flag changes; the save replaces the file, so the next search reads the flag
  // afresh.
  ASSERT_TRUE(save_session_journal(dir.path(), journal));
  EXPECT_EQ(sources("bravo"), std::vector<std::string>{"/in/bravo.txt reverted"});

  // The cache is rebuilt from the folder's listing on each search, so the deleted journal's
  // entries vanish at once.
  std::filesystem::remove(dir / "s.json");
  EXPECT_EQ(sources("bravo"), std::vector<std::string>{});
}

}  // namespace
}  // namespace ordanex
