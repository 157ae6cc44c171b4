/*
 * Tests the custom rules store in real temporary folders, and uses a faulty file system to inject
 * failures. It covers loading missing or broken files, refused upserts, appending and replacing,
 * duplicate ids, setting aside unreadable or huge stores, concurrency across threads and
 * processes, and failed writes or folder flushes. Most checks read the stored file text directly
 * with TempDir::read, which gives "<missing>" when the file does not exist.
 */
#include "rules/custom_rules_store.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "base/log.hpp"
#include "fs/faulty_file_system.hpp"
#include "fs/test_children.hpp"
#include "rules/custom_rules_json.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using testing::TempDir;

// Builds a rule whose defaults pass validation: a non-blank pattern and the known category
// "documents". Each case then changes only the field it tests.
CustomRule rule(std::string id, std::string pattern = "invoice", std::string category = "documents") {
  return CustomRule{.id = std::move(id),
                    .name = "r",
                    .enabled = true,
                    .match_kind = MatchKind::kFilenameContains,
                    .pattern = std::move(pattern),
                    .category_id = std::move(category)};
}

// Gives the InvalidInput reason when the error is of that kind and the formatted error otherwise,
// so an unexpected kind of error shows up readably in the comparison.
std::string reason_of(const AppError& error) {
  const auto* invalid = error.get_if<errors::InvalidInput>();
  return invalid != nullptr ? invalid->reason : format_app_error(error);
}

TEST(CustomRulesStore, MissingFileIsAnEmptyList) {
  TempDir dir;
  EXPECT_TRUE(load_custom_rules(dir.path()).empty());
}

TEST(CustomRulesStore, InvalidFileReadsEmptyAndStaysUntouched) {
  TempDir dir;
  // The text stops inside the rule list. Loading must give nothing and leave the file byte for
  // byte as written.
  dir.write("custom_rules.json", "{\"rules\": [ broken");
  EXPECT_TRUE(load_custom_rules(dir.path()).empty());
  EXPECT_EQ(dir.read("custom_rules.json"), "{\"rules\": [ broken");
}

TEST(CustomRulesStore, RefusedUpsertsTouchNothing) {
  struct Case {
    const char* name;
    CustomRule rule;
    const char* reason;
  };
  const Case cases[] = {
      {"blank pattern", rule("", "   "), "Rule pattern cannot be empty"},
      {"white-space pattern", rule("", "\u3000\t"), "Rule pattern cannot be empty"},
      {"category in another case", rule("", "x", "Documents"), "Unknown category: Documents"},
      {"unknown category", rule("", "x", "misc"), "Unknown category: misc"},
      {"id that names no rule", rule("no-such-id"), "Rule not found"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto stored = upsert_custom_rule(dir.path(), c.rule);
    ASSERT_FALSE(stored.has_value()) << c.name;
    EXPECT_EQ(reason_of(stored.error()), c.reason) << c.name;
    EXPECT_EQ(dir.read("custom_rules.json"), "<missing>") << c.name;
  }
}

TEST(CustomRulesStore, BlankIdsAppendWithFreshIds) {
  TempDir dir;
  // The spaced pattern is accepted because it is not blank once trimmed. The two-space id in the
  // next call counts as blank. 36 is the length of a UUID's text form.
  auto first = upsert_custom_rule(dir.path(), rule("", " invoice "));
  auto second = upsert_custom_rule(dir.path(), rule("  "));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->id.size(), 36u);
  EXPECT_EQ(second->id.size(), 36u);
  EXPECT_NE(first->id, second->id);
  EXPECT_EQ(first->pattern, " invoice ");  // stored untrimmed
  EXPECT_EQ(load_custom_rules(dir.path()), (std::vector<CustomRule>{*first, *second}));
}

TEST(CustomRulesStore, ReplacingKeepsThePositionAndDropsUnknownKeys) {
  TempDir dir;
  // The file mixes the array record form with the object form, and the object carries an extra
  // "note" key, so this shows the reader accepts both forms.
  dir.write("custom_rules.json", R"({"rules":[["a","r",true,"filenameContains","x","images",null,false,0],)"
                                 R"({"id":"b","name":"r","enabled":true,"matchKind":"pathContains","pattern":"y",)"
                                 R"("categoryId":"audio","sensitive":false,"priority":0,"note":"kept by hand"},)"
                                 R"(["c","r",true,"filenameContains","z","videos",null,false,0]]})");
  // Index 1 is rule "b", written in object form. Only its enabled flag changes.
  CustomRule changed = load_custom_rules(dir.path())[1];
  changed.enabled = false;
  auto stored = upsert_custom_rule(dir.path(), changed);
  ASSERT_TRUE(stored.has_value());
  auto rules = load_custom_rules(dir.path());
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].id, "a");
  EXPECT_EQ(rules[1], changed);
  EXPECT_EQ(rules[2].id, "c");
  // The rewrite keeps the three rules in order but drops the unknown "note" key.
  EXPECT_EQ(dir.read("custom_rules.json").find("note"), std::string::npos);
}

TEST(CustomRulesStore, SharedIdsReplaceFirstAndDeleteAll) {
  TempDir dir;
  // save_custom_rules writes the list as given, duplicate ids included, since it does no
  // validation.
  ASSERT_TRUE(save_custom_rules(dir.path(), {rule("dup", "one"), rule("other"), rule("dup", "two")}));
  // Replaces only the first "dup" (pattern "one") and leaves the third rule, "two", in place.
  ASSERT_TRUE(upsert_custom_rule(dir.path(), rule("dup", "three")));
  auto rules = load_custom_rules(dir.path());
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].pattern, "three");
  EXPECT_EQ(rules[2].pattern, "two");

  // A single delete removes both "dup" rules. Deleting the same id again then fails with "Rule not
  // found".
  ASSERT_TRUE(delete_custom_rule(dir.path(), "dup"));
  EXPECT_EQ(load_custom_rules(dir.path()), std::vector<CustomRule>{rule("other")});

  auto missing = delete_custom_rule(dir.path(), "dup");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(reason_of(missing.error()), "Rule not found");

  ASSERT_TRUE(delete_custom_rule(dir.path(), "other"));
  // An emptied list is still written in pretty form, with no final newline.
  EXPECT_EQ(dir.read("custom_rules.json"), "{\n  \"rules\": []\n}");
}

// A damaged file must not be replaced by a file holding only the new rule:
// it is kept beside the new one for the user.
TEST(CustomRulesStore, UnreadableStoreIsSetAsideBeforeBeingWrittenOver) {
  TempDir dir;
  // The reader rejects this text, so the store counts as unreadable and must be set aside rather
  // than overwritten.
  const std::string damaged = R"({"rules":[["a","r",true,"filenameContains","x","images",null,false,1e3]]})";
  dir.write("custom_rules.json", damaged);
  // Captures log records so the test can check that setting aside logs exactly one warning.
  log::ScopedCapture capture;
  auto stored = upsert_custom_rule(dir.path(), rule(""));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(dir.read("custom_rules.invalid.json"), damaged);
  EXPECT_EQ(load_custom_rules(dir.path()), std::vector<CustomRule>{*stored});
  ASSERT_EQ(capture.with_message("unreadable rule file set aside").size(), 1u);
  EXPECT_EQ(capture.with_message("unreadable rule file set aside")[0].level, log::Level::kWarn);

  // A second damaged file never replaces the first one set aside.
  dir.write("custom_rules.json", "not json");
  ASSERT_TRUE(upsert_custom_rule(dir.path(), rule("")));
  EXPECT_EQ(dir.read("custom_rules.invalid.json"), damaged);
  // The numbered name is used because custom_rules.invalid.json is already taken by the first
  // damaged file.
  EXPECT_EQ(dir.read("custom_rules.invalid.1.json"), "not json");
}

TEST(CustomRulesStore, FailedSetAsideWritesNothing) {
  TempDir dir;
  dir.write("custom_rules.json", "\xff\xfe not utf-8");
  FaultyFileSystem fs;
  // Makes the first rename fail with EIO. The checks then show that the store is kept unchanged
  // and nothing is set aside.
  fs.fail_nth(FsOp::kRename, 1, EIO);
  auto stored = upsert_custom_rule(dir.path(), rule(""), fs);
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(dir.read("custom_rules.json"), "\xff\xfe not utf-8");
  EXPECT_EQ(dir.read("custom_rules.invalid.json"), "<missing>");
}

TEST(CustomRulesStore, ConcurrentUpsertsLoseNoRule) {
  TempDir dir;
  // Eight threads each add 10 rules, and all 8 × 10 = 80 must remain. This holds only because
  // upsert keeps its lock across load and write.
  constexpr int kThreads = 8, kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(upsert_custom_rule(dir.path(), rule("")));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(load_custom_rules(dir.path()).size(), std::size_t{kThreads * kEach});
}

TEST(CustomRulesStore, WriteFailureKeepsTheOldFile) {
  TempDir dir;
  ASSERT_TRUE(save_custom_rules(dir.path(), {rule("a")}));
  const std::string before = dir.read("custom_rules.json");
  FaultyFileSystem fs;
  // The first write fails with ENOSPC. The atomic replace must leave the earlier file text
  // unchanged.
  fs.fail_nth(FsOp::kWrite, 1, ENOSPC);
  EXPECT_FALSE(upsert_custom_rule(dir.path(), rule(""), fs).has_value());
  EXPECT_EQ(dir.read("custom_rules.json"), before);
}

// The application runs one process per launch, so two processes changing
// the rules at once is a normal case: no change may be lost to the other.
TEST(CustomRulesStore, UpsertsFromSeveralProcessesLoseNoRule) {
  TempDir dir;
  constexpr int kProcesses = 3, kEach = 40;
  // Each child returns 0 only if all 40 of its upserts succeed. wait gives the children's results,
  // which must all be 0, and 3 × 40 = 120 rules must be stored.
  fs_testing::TestChildren children(kProcesses, [&](int) {
    for (int i = 0; i < kEach; ++i) {
      if (!upsert_custom_rule(dir.path(), rule(""))) return 1;
    }
    return 0;
  });
  EXPECT_EQ(children.wait(), std::vector<int>(kProcesses, 0));
  EXPECT_EQ(load_custom_rules(dir.path()).size(), std::size_t{kProcesses * kEach});
}

// A store far too large to be a rule file (a sparse 100 GB file) reads as
// unreadable: no rule, no crash, and it is set aside before a new list is
// written, never read into memory.
TEST(CustomRulesStore, AHugeStoreIsUnreadableAndSetAside) {
  TempDir dir;
  const auto path = dir.write("custom_rules.json", "");
  // Extends the empty file to 100 << 30 bytes without writing data, far over the size the store
  // will read.
  std::filesystem::resize_file(path, 100ull << 30);

  EXPECT_TRUE(load_custom_rules(dir.path()).empty());
  auto stored = upsert_custom_rule(dir.path(), rule(""));

  ASSERT_TRUE(stored) << format_app_error(stored.error());
  EXPECT_EQ(load_custom_rules(dir.path()), std::vector<CustomRule>{*stored});
  // The set-aside file still has its full size, and the new store holds only the new rule.
  EXPECT_EQ(std::filesystem::file_size(dir / "custom_rules.invalid.json"), 100ull << 30);
}

// Once the new list has replaced the file, a failing folder flush must not
// report the save as failed: a retry would then store the rule twice.
TEST(CustomRulesStore, AFailedFolderFlushAfterTheReplaceStillStoresOnce) {
  TempDir dir;
  FaultyFileSystem fs;
  // The first directory sync fails with EIO. Upsert must still succeed and store the rule exactly
  // once.
  fs.fail_nth(FsOp::kSyncDir, 1, EIO);
  auto stored = upsert_custom_rule(dir.path(), rule(""), fs);
  ASSERT_TRUE(stored) << format_app_error(stored.error());
  EXPECT_EQ(load_custom_rules(dir.path()), std::vector<CustomRule>{*stored});
}

}  // namespace
}  // namespace ordanex
