#pragma once
// Runs that seal files, kept on disk as the apply keeps them, for the tests
// of their undo (header only; not part of the library).

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "deorganize/run_deorganize.hpp"
#include "executor/execute_plan.hpp"
#include "executor/executor_test_support.hpp"
#include "executor/journal_checkpoint.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/temp_dir.hpp"
#include "undo/undo_worker.hpp"

namespace ordanex::sealed_testing {

// Runs `plan` as the apply does, keeping its journal on disk; without
// `finish` the process "dies" at the end of the run, before the final save.
inline ExecutionOutcome run_keeping_journal(const OrganizationPlan& plan, const AppSettings& settings,
                                            const std::filesystem::path& sessions, bool finish,
                                            const std::optional<SecretText>& password = std::nullopt) {
  JournalCheckpoint checkpoint(sessions);
  ExecutionContext context;
  context.vault_password = password;
  keep_journal_with(context, checkpoint);
  ExecutionOutcome outcome = execute_plan(plan, settings, context);
  if (finish) (void)checkpoint.finish(outcome.journal);
  return outcome;
}

// A run that sealed in/private/secret.txt (holding `secret`, though the
// analysis saw the 6 bytes of "secret") and moved in/song.mp3, under the
// test password, and the file system its undos go through. With
// `diary`, it first sealed in/notes/diary.txt ("dear diary") too.
struct SealedRun {
  testing::TempDir tree;
  testing::TempDir sessions;
  FaultyFileSystem fs;
  std::string id;
  std::filesystem::path vault = tree / "out/Sensitive/secret.txt.vault";
  std::filesystem::path diary_vault = tree / "out/Sensitive/diary.txt.vault";

  explicit SealedRun(const std::string& secret_content = "secret", bool diary = false) {
    using executor_testing::plan_item;
    std::vector<PlanItem> items;
    if (diary) items.push_back(plan_item(tree.write("in/notes/diary.txt", "dear diary"), diary_vault, 10, true));
    items.push_back(plan_item(tree.write("in/private/secret.txt", secret_content), vault, 6, true));
    items.push_back(plan_item(tree.write("in/song.mp3", "song"), tree / "out/Music/song.mp3", 4));
    id = run_keeping_journal(executor_testing::plan_of(items, {(tree / "in").string()}),
                             executor_testing::plain_settings(FileOperation::kMove), sessions.path(), true,
                             executor_testing::test_password())
             .journal.meta.id;
  }
  Result<UndoReport> undo(const std::string& session,
                          const std::optional<SecretText>& password = executor_testing::test_password()) {
    RecordingEventSink events;
    return undo_worker(sessions.path(), session, password, events, fs);
  }
  // A later deorganize of out/: the vault file moves up to out/secret.txt.vault.
  SessionMeta deorganize_out() {
    RecordingEventSink events;
    std::atomic<bool> cancel{false};
    auto run = run_deorganize({tree / "out"}, sessions.path(), cancel, events);
    EXPECT_TRUE(run) << format_app_error(run.error());
    return run ? run->journal.meta : SessionMeta{};
  }
  std::string later_session_refusal(const SessionMeta& later) const {
    return "Invalid input: A later session moved an encrypted file of this session; undo the session of " +
           later.created_at + " (" + later.id + ") first: " + vault.string();
  }
  bool reverted() const { return load_session_journal(sessions.path(), id)->meta.reverted; }
};

}  // namespace ordanex::sealed_testing
