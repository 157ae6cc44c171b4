// A plan carried out and then undone leaves the tree exactly as it was.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "executor/execute_plan.hpp"
#include "executor/executor_test_support.hpp"
#include "storage/session_files.hpp"
#include "testing/temp_dir.hpp"
#include "undo/tree_state_testing.hpp"
#include "undo/undo_worker.hpp"

namespace ordanex {
namespace {

using executor_testing::plain_settings;
using executor_testing::plan_item;
using executor_testing::plan_of;
using executor_testing::test_password;
using testing::TempDir;
using tree_testing::tree_state;

namespace fsys = std::filesystem;

struct Move {
  const char* source;       // below in/
  const char* destination;  // below out/
  bool sensitive = false;
};

struct Case {
  const char* name;
  FileOperation operation;
  ConflictPolicy policy;
  bool cleanup;
  std::vector<Move> moves;
  std::vector<const char*> already_there;  // files below out/ before the run
};

TEST(ApplyThenUndo, RestoresTheTreeExactly) {
  const std::vector<Case> cases = {
      {"move into new folders, with clean-up of the emptied ones", FileOperation::kMove, ConflictPolicy::kRename, true,
       {{"a.jpg", "Images/a.jpg"}, {"docs/b.pdf", "PDF/b.pdf"}, {"docs/deep/c.txt", "Documents/Notes/c.txt"}},
       {}},
      {"copy", FileOperation::kCopy, ConflictPolicy::kRename, false,
       {{"a.jpg", "Images/a.jpg"}, {"docs/b.pdf", "PDF/b.pdf"}}, {}},
      {"move over existing files, kept as backups", FileOperation::kMove, ConflictPolicy::kOverwrite, false,
       {{"a.jpg", "Images/a.jpg"}, {"docs/b.pdf", "PDF/b.pdf"}}, {"Images/a.jpg", "PDF/b.pdf"}},
      {"copy over existing files, kept as backups", FileOperation::kCopy, ConflictPolicy::kOverwrite, false,
       {{"a.jpg", "Images/a.jpg"}, {"docs/b.pdf", "PDF/b.pdf"}}, {"Images/a.jpg"}},
      {"sealed into vault files by a move", FileOperation::kMove, ConflictPolicy::kRename, false,
       {{"secret/key.txt", "Sensitive/key.txt.vault", true}, {"a.jpg", "Images/a.jpg"}}, {}},
      {"sealed into vault files by a copy", FileOperation::kCopy, ConflictPolicy::kRename, false,
       {{"secret/key.txt", "Sensitive/key.txt.vault", true}, {"a.jpg", "Images/a.jpg"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    TempDir sessions;
    std::vector<PlanItem> items;
    for (const Move& move : c.moves) {
      const std::string content = std::string("content of ") + move.source;
      tree.write(std::string("in/") + move.source, content);
      items.push_back(plan_item(tree / "in" / move.source, tree / "out" / move.destination, content.size(),
                                move.sensitive));
    }
    // Files and folders with their own permissions and times travel and
    // come back with them, sealed ones too; folders the clean-up removes
    // (emptied by the run, or empty before it) come back as they were.
    fsys::permissions(tree / "in/a.jpg", fsys::perms::owner_read | fsys::perms::owner_write);
    for (const Move& move : c.moves) {
      const fsys::path source = tree / "in" / move.source;
      fsys::last_write_time(source, fsys::file_time_type(std::chrono::seconds(1'600'000'000)));
      if (move.sensitive) fsys::permissions(source, fsys::perms(0640));
      if (source.parent_path() != tree / "in") fsys::permissions(source.parent_path(), fsys::perms(0750));
    }
    fsys::create_directories(tree / "in/empty/private");
    fsys::permissions(tree / "in/empty/private", fsys::perms(0700));
    for (const char* path : c.already_there) tree.write(std::string("out/") + path, "was here before");
    const std::string before = tree_state(tree.path());

    AppSettings settings = plain_settings(c.operation, c.policy);
    settings.cleanup_empty_dirs = c.cleanup;
    ExecutionContext context;
    context.vault_password = test_password();
    ExecutionOutcome outcome = execute_plan(plan_of(items, {(tree / "in").string()}), settings, context);
    ASSERT_EQ(outcome.report.failed, 0u) << execution_report_json(outcome.report);
    ASSERT_EQ(outcome.journal.entries.size(), c.moves.size());
    ASSERT_NE(tree_state(tree.path()), before);
    ASSERT_TRUE(save_session_journal(sessions.path(), outcome.journal));

    RecordingEventSink events;
    auto undone = undo_worker(sessions.path(), outcome.journal.meta.id, test_password(), events);
    ASSERT_TRUE(undone) << format_app_error(undone.error());
    EXPECT_EQ(undone->failed, 0u) << undo_report_json(*undone);
    EXPECT_EQ(tree_state(tree.path()), before);
  }
}

}  // namespace
}  // namespace ordanex
