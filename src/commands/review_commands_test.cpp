/*
 * Tests the plan review commands against a Fixture that holds an app state in a temporary
 * directory, an optional stored analysis whose files are all classified "documents", and a plan
 * builder that counts its calls and names each plan "plan-N" after that count. Each test calls one
 * command, then reads back the overrides, the build count (zero means no re-plan ran), the learned
 * rules as stored in the config folder, and captured log lines. A forwarding file system counts
 * the replacements of the learned rules' file, so the bulk test can show that a whole change is
 * written once.
 */
#include "commands/review_commands.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "base/log.hpp"
#include "fs/forwarding_file_system.hpp"
#include "rules/learned_rules_store.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using testing::TempDir;

// Name is the last path component; the extension is the text after the last dot, left empty when
// there is no dot or the only dot starts the name: "/in/a.txt" gives "a.txt" and "txt", while
// "/x/.rc" gives no extension.
ScannedFile file(std::string path) {
  ScannedFile f;
  f.path = path;
  f.name = std::filesystem::path(path).filename().string();
  const auto dot = f.name.rfind('.');
  if (dot != std::string::npos && dot > 0) f.extension = f.name.substr(dot + 1);
  return f;
}

// Each Fixture has its own TempDir, so learned rules and settings never carry over from one test
// case to the next.
struct Fixture {
  TempDir dir;
  AppState state;
  // Counts builder calls; the number of the last plan equals it, so two commands that both re-plan
  // end on "plan-2".
  int builds = 0;
  // The lambda captures `this`, so a Fixture is used only where it was built; a copy's builder
  // would still count on the original object.
  PlanBuilder build = [this](const AnalysisSnapshot&, const AppSettings&,
                             const PlanOverrides&) -> Result<OrganizationPlan> {
    ++builds;
    OrganizationPlan plan;
    plan.id = "plan-" + std::to_string(builds);
    return plan;
  };

  // With `with_analysis` false nothing is stored and every command meets NoActivePlan; the two
  // default files make 0 and 1 the valid indices, so 2, equal to the file count, is the first
  // invalid one.
  explicit Fixture(bool with_analysis, std::vector<std::string> paths = {"/in/a.txt", "/in/b.txt"}) {
    // AppPaths takes the config, data, sessions and logs folders in that order; the config folder
    // is created up front, as learned() reads the rules from it.
    AppPaths paths_{dir / "config", dir / "data", dir / "data/sessions", dir / "logs"};
    std::filesystem::create_directories(paths_.config_dir);
    state = make_app_state(paths_, AppSettings{});
    if (with_analysis) {
      AnalysisSnapshot snapshot;
      for (const std::string& p : paths) {
        snapshot.files.push_back(file(p));
        // One classification per file, at the same position, so index i names both a file and its
        // classification.
        snapshot.classifications.push_back(Classification{.category_id = "documents"});
      }
      *state.last_analysis->lock() = std::move(snapshot);
    }
  }
  // True only when both the category overrides and the excluded set are empty, i.e. no command
  // left any change behind.
  bool overrides_empty() {
    auto o = state.overrides->lock();
    return o->category_overrides.empty() && o->excluded_indices.empty();
  }
  // Reads the rules from disk, so a correction counts only once it has been written, and a skipped
  // or failed recording shows up as fewer rules.
  std::vector<LearnedRule> learned() { return load_learned_rules(state.paths->config_dir); }
};

// The stable code string of an error, such as "NO_ACTIVE_PLAN", compared instead of the full
// message.
std::string code_of(const AppError& e) { return std::string(error_code(e)); }

// The checks come in a fixed order; the first that fails decides the error,
// nothing changes and nothing is re-planned.
TEST(ReviewCommands, ChecksComeInOrderAndChangeNothing) {
  // An empty `message` means only the code is compared, which is how the NoActivePlan cases are
  // written.
  struct Case {
    std::string name;
    bool analysis;
    std::function<Result<PlanHandle>(Fixture&)> call;
    std::string code;
    std::string message;
  };
  // The pairs of cases fix the order of checks: the one-file command tests the analysis, then the
  // index, then the category id, while the bulk command tests the category id before the analysis,
  // so "nope" wins there even with nothing stored.
  const std::vector<Case> cases = {
      {"item: no analysis beats a bad category", false,
       [](Fixture& f) { return set_item_category_command(f.state, 0, "nope", f.build); }, "NO_ACTIVE_PLAN", ""},
      {"item: index equal to the file count", true,
       [](Fixture& f) { return set_item_category_command(f.state, 2, "images", f.build); }, "INVALID_INPUT",
       "Invalid input: Invalid file index"},
      {"item: a bad index beats a bad category", true,
       [](Fixture& f) { return set_item_category_command(f.state, 9, "nope", f.build); }, "INVALID_INPUT",
       "Invalid input: Invalid file index"},
      {"item: category ids are case-sensitive", true,
       [](Fixture& f) { return set_item_category_command(f.state, 0, "Images", f.build); }, "INVALID_INPUT",
       "Invalid input: Unknown category: Images"},
      {"bulk: a bad category beats no analysis", false,
       [](Fixture& f) {
         std::vector<std::uint64_t> i{0};
         return apply_category_to_items(f.state, i, "nope", f.build);
       },
       "INVALID_INPUT", "Invalid input: Unknown category: nope"},
      {"bulk: no analysis", false,
       [](Fixture& f) {
         std::vector<std::uint64_t> i{0};
         return apply_category_to_items(f.state, i, "images", f.build);
       },
       "NO_ACTIVE_PLAN", ""},
      {"bulk: one bad index among good ones", true,
       [](Fixture& f) {
         std::vector<std::uint64_t> i{0, 1, 2};
         return apply_category_to_items(f.state, i, "images", f.build);
       },
       "INVALID_INPUT", "Invalid input: Invalid file index in bulk operation"},
      {"similar: no analysis beats a bad category", false,
       [](Fixture& f) { return apply_similar_categories_command(f.state, 0, "nope", f.build); }, "NO_ACTIVE_PLAN", ""},
      {"similar: an unknown category for similar files is refused, nothing recorded", true,
       [](Fixture& f) { return apply_similar_categories_command(f.state, 0, "nope", f.build); }, "INVALID_INPUT",
       "Invalid input: Unknown category: nope"},
  };
  // A fresh Fixture per case, so one case's leftovers cannot hide another's change.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.analysis);
    // Learning is on in every case, so a correction recorded before a refusal would show in
    // learned().
    f.state.settings->lock()->learn_from_corrections = true;
    auto result = c.call(f);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(code_of(result.error()), c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(format_app_error(result.error()), c.message);
    }
    // None of the refusals may leave an override, run the builder or write a learned rule.
    EXPECT_TRUE(f.overrides_empty());
    EXPECT_EQ(f.builds, 0);
    EXPECT_TRUE(f.learned().empty());
  }
}

// Two corrections of the same file: the second override replaces the first, both are learned as
// separate rules, and each logs its own line.
TEST(ReviewCommands, SetItemCategoryReplacesTheOverrideLearnsAndLogs) {
  Fixture f(true);
  f.state.settings->lock()->learn_from_corrections = true;
  log::ScopedCapture capture;
  ASSERT_TRUE(set_item_category_command(f.state, 1, "images", f.build));
  auto plan = set_item_category_command(f.state, 1, "code", f.build);
  ASSERT_TRUE(plan);
  // The builder ran once per command, so the second command's plan is "plan-2".
  EXPECT_EQ((*plan)->id, "plan-2");
  EXPECT_EQ(f.state.overrides->lock()->category_overrides.at(1), "code");
  const auto rules = f.learned();
  // The two corrections name different categories, so they make two rules; rules[1] is the later
  // one, towards "code".
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[1].category_id, "code");
  // The parent folder learned is the last folder name of "/in/b.txt", i.e. "in", not the full
  // folder path.
  EXPECT_EQ(rules[1].parent_folder, std::optional<std::string>("in"));
  const auto lines = capture.with_message("manual category change");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].field_value("index"), "1");
  EXPECT_EQ(lines[1].field_value("category"), "code");
}

// Those three make their change first and log every failure, the missing
// analysis included.
TEST(ReviewCommands, WithoutAnalysisTheChangeStaysAndTheFailureIsLogged) {
  // `context` is also the "context" field expected on the "command failed" log line.
  struct Case {
    std::string context;
    std::function<Result<PlanHandle>(Fixture&)> call;
  };
  const std::vector<Case> cases = {
      {"set_items_included",
       [](Fixture& f) {
         // Index 7 is beyond any analysis; this command does not check indices, so only the
         // missing analysis makes it fail.
         std::vector<std::uint64_t> i{7};
         return set_items_included_command(f.state, i, false, f.build);
       }},
      {"reset_plan_overrides", [](Fixture& f) { return reset_plan_overrides_command(f.state, f.build); }},
      {"rebuild_plan", [](Fixture& f) { return rebuild_plan_command(f.state, f.build); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context);
    Fixture f(false);
    log::ScopedCapture capture;
    auto result = c.call(f);
    ASSERT_FALSE(result);
    // The NoActivePlan here comes from the re-plan, after the change was already made.
    EXPECT_TRUE(result.error().is<errors::NoActivePlan>());
    const auto lines = capture.with_message("command failed");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].field_value("context"), c.context);
    EXPECT_EQ(lines[0].field_value("code"), "NO_ACTIVE_PLAN");
    // The exclusion stays although the command failed.
    if (c.context == "set_items_included") {
      EXPECT_TRUE(f.state.overrides->lock()->excluded_indices.contains(7));
    }
    // The overrides are cleared and that is logged before the re-plan, so the INFO line appears
    // even though the command fails.
    if (c.context == "reset_plan_overrides") {
      EXPECT_EQ(capture.with_message("manual plan overrides cleared").size(), 1u);
    }
  }
}

// Index 99 is excluded although only two files exist; including 0 and 5 again removes 0 and
// ignores 5, which was never excluded, leaving {99}.
TEST(ReviewCommands, IncludingAgainRemovesTheExclusionAndUnknownIndicesPass) {
  Fixture f(true);
  std::vector<std::uint64_t> some{0, 99};
  ASSERT_TRUE(set_items_included_command(f.state, some, false, f.build));
  EXPECT_EQ(f.state.overrides->lock()->excluded_indices.size(), 2u);
  std::vector<std::uint64_t> first{0, 5};
  ASSERT_TRUE(set_items_included_command(f.state, first, true, f.build));
  EXPECT_EQ(f.state.overrides->lock()->excluded_indices, (std::unordered_set<std::uint64_t>{99}));
}

// Index 1 given twice yields one rule with hits 2; an empty index list sets nothing but still
// re-plans, so the builder runs a second time.
TEST(ReviewCommands, BulkCountsARepeatedIndexTwiceAndAnEmptyListStillRebuilds) {
  Fixture f(true);
  f.state.settings->lock()->learn_from_corrections = true;
  std::vector<std::uint64_t> twice{1, 1};
  ASSERT_TRUE(apply_category_to_items(f.state, twice, "images", f.build));
  const auto rules = f.learned();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].hits, 2u);
  std::vector<std::uint64_t> none;
  auto plan = apply_category_to_items(f.state, none, "images", f.build);
  ASSERT_TRUE(plan);
  EXPECT_EQ(f.builds, 2);
}

// Counts the replacements of the learned rules' store; with `durable` false
// it also skips the syncs, so a reference of thousands of one-file
// recordings stays quick.
class StoreWrites : public ForwardingFileSystem {
 public:
  // Forwards every operation to the real file system; only rename, fsync and sync_dir are changed.
  explicit StoreWrites(bool durable) : ForwardingFileSystem(real_file_system()), durable_(durable) {}
  // The store is replaced by a rename onto learned_rules.json, so each such rename counts as one
  // write.
  OsStatus rename(const std::filesystem::path& from, const std::filesystem::path& to, RenameMode mode) override {
    if (to.filename() == "learned_rules.json") ++writes;
    return ForwardingFileSystem::rename(from, to, mode);
  }
  // With `durable` false, fsync and sync_dir report success without syncing; the files are still
  // written and renamed.
  OsStatus fsync(int fd) override { return durable_ ? ForwardingFileSystem::fsync(fd) : OsStatus{}; }
  OsStatus sync_dir(const std::filesystem::path& path) override {
    return durable_ ? ForwardingFileSystem::sync_dir(path) : OsStatus{};
  }
  int writes = 0;

 private:
  bool durable_;
};

// A bulk change over a large plan writes the learned rules once, and they
// are the rules that recording each file's correction in turn gives.
TEST(ReviewCommands, BulkChangeLearnsWithOneWriteAndTheSameRules) {
  // Path i is "/home/u/{Invoices|folder}{i%4}/f{i}.{ext}", Invoices when i%3 is 0 and the
  // extension kExtensions[i%5]; i=0 gives "/home/u/Invoices0/f0.pdf", i=1 gives
  // "/home/u/folder1/f1.txt". (i%3, i%4, i%5) repeats every 60 files, so the 3000 files reach all
  // 2×4×5 = 40 keys, each 50 times.
  constexpr std::size_t kFiles = 3000;
  const char* const kExtensions[] = {"pdf", "txt", "jpg", "docx", "mp3"};
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < kFiles; ++i) {
    paths.push_back("/home/u/" + std::string(i % 3 == 0 ? "Invoices" : "folder") + std::to_string(i % 4) + "/f" +
                    std::to_string(i) + "." + kExtensions[i % 5]);
  }
  // Some rules exist already: one the change raises, one kept at the
  // largest count, and a second rule of a key, which stays as it was.
  const std::string existing = R"({"rules":[["pdf","Invoices0","documents",2],["txt","folder1","documents",)" +
                               std::to_string(std::numeric_limits<std::uint32_t>::max() - 5) +
                               R"(],["pdf","Invoices0","documents",9]]})";
  Fixture f(true, paths);
  f.state.settings->lock()->learn_from_corrections = true;
  f.dir.write("config/learned_rules.json", existing);
  std::vector<std::uint64_t> indices;
  // The indices run from 2999 down to 0, so the learned rules must follow the order of the change
  // and not that of the files.
  for (std::size_t i = kFiles; i-- > 0;) indices.push_back(i);  // the change's own order, not the files'
  // Index 7 ("folder3/f7.jpg") comes once more, so that key gets 51 hits; the txt/folder1 rule,
  // starting five below the uint32 maximum, gets 50 more, which the test expects to end at the
  // largest count.
  indices.push_back(7);                                         // an index twice counts twice

  // Durable writes here, so the single write counted is a full replacement of the store.
  StoreWrites fs(true);
  ASSERT_TRUE(apply_category_to_items(f.state, indices, "documents", f.build, fs));
  EXPECT_EQ(fs.writes, 1);
  // 3000 overrides although 3001 indices were given: the repeated index only sets its override
  // again.
  EXPECT_EQ(f.state.overrides->lock()->category_overrides.size(), kFiles);

  // The reference: the same starting file, and each correction recorded one by one in the change's
  // order, with syncs skipped so 3001 writes stay quick.
  TempDir one_by_one;
  one_by_one.write("learned_rules.json", existing);
  StoreWrites quick(false);
  for (std::uint64_t index : indices) {
    ASSERT_TRUE(record_learned_correction(one_by_one.path(), file(paths[index]), "documents", quick));
  }
  // Byte-for-byte equality, so the rules' order, counts and formatting must all match the
  // one-by-one result.
  EXPECT_EQ(f.dir.read("config/learned_rules.json"), one_by_one.read("learned_rules.json"));
  // The three existing rules plus the 40 keys of the change, two of which (pdf/Invoices0 and
  // txt/folder1) already had a rule and made none: 3 + 40 - 2 = 41.
  EXPECT_EQ(f.learned().size(), 3u + 40 - 2);  // the change's 40 keys, two of which had rules
}

// Which files "all similar" reaches, with and without learning.
TEST(ReviewCommands, SimilarFilesFollowTheExtensionAndWithLearningTheFolderName) {
  // The source is a pdf in "Downloads"; 1 and 2 share its folder name in other letter case, 3
  // shares only the extension, and 4 shares only the folder.
  const std::vector<std::string> paths = {
      "/a/Downloads/src.pdf",  // 0: the source
      "/b/downloads/x.pdf",    // 1: same folder name, other case
      "/c/DOWNLOADS/y.pdf",    // 2
      "/d/Other/z.pdf",        // 3: other folder
      "/a/Downloads/w.txt",    // 4: other extension
  };
  struct Case {
    bool learn;
    std::vector<std::uint64_t> reached;
  };
  // With learning on only 1 and 2 are reached, so the folder name is compared without regard to
  // case; with learning off the extension alone decides and 3 is reached too. The source (0) and
  // the txt file (4) are never reached.
  for (const Case& c : {Case{true, {1, 2}}, Case{false, {1, 2, 3}}}) {
    SCOPED_TRACE(c.learn);
    Fixture f(true, paths);
    f.state.settings->lock()->learn_from_corrections = c.learn;
    ASSERT_TRUE(apply_similar_categories_command(f.state, 0, "ebooks", f.build));
    std::vector<std::uint64_t> reached;
    // The overrides are gathered in container order, then sorted before comparison.
    for (const auto& [index, category] : f.state.overrides->lock()->category_overrides) {
      EXPECT_EQ(category, "ebooks");
      reached.push_back(index);
    }
    std::sort(reached.begin(), reached.end());
    EXPECT_EQ(reached, c.reached);
  }
}

// With no similar file the plan is only rebuilt, whatever the category id;
// a correction towards an unknown id is never learned.
TEST(ReviewCommands, SimilarWithoutSimilarFilesRebuildsAndLearnsOnlyKnownIds) {
  struct Case {
    const char* name;
    std::uint64_t source;
    const char* category;
    std::size_t learned;
  };
  // A source beyond the analysis has no extension to match and nothing is learned; a.txt has no
  // other txt beside it, so only the source's correction is learned; with "nope" that correction
  // is dropped and the plan still rebuilds without an error.
  const Case kCases[] = {
      {"source beyond the analysis", 5, "images", 0},
      {"no other file of that extension", 0, "images", 1},
      {"no other file of that extension, unknown id", 0, "nope", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(true, {"/in/a.txt", "/in/b.md"});
    f.state.settings->lock()->learn_from_corrections = true;
    auto plan = apply_similar_categories_command(f.state, c.source, c.category, f.build);
    ASSERT_TRUE(plan);
    // Each case re-plans exactly once and leaves no override behind.
    EXPECT_EQ(f.builds, 1);
    EXPECT_TRUE(f.overrides_empty());
    EXPECT_EQ(f.learned().size(), c.learned);
  }
}

}  // namespace
}  // namespace ordanex
