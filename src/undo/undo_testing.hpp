#pragma once
// Runs kept on disk as the apply keeps them, sealed ones among them, and
// what their undos report, for the tests of undo (header only; not part of
// the library).

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deorganize/run_deorganize.hpp"
#include "executor/execute_plan.hpp"
#include "executor/executor_test_support.hpp"
#include "executor/journal_checkpoint.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/temp_dir.hpp"
#include "undo/session_label.hpp"
#include "undo/undo_worker.hpp"

namespace ordanex::undo_testing {

// "code message" of each failure of `report`, in its order.
inline std::vector<std::string> failure_texts(const UndoReport& report) {
  std::vector<std::string> texts;
  for (const OperationFailure& failure : report.failures) texts.push_back(failure.code + " " + failure.message);
  return texts;
}

// Whether a path lies directly in `folder`: for faults aimed at one folder.
inline std::function<bool(const std::filesystem::path&)> in_folder(const std::filesystem::path& folder) {
  return [folder](const std::filesystem::path& p) { return p.parent_path() == folder; };
}

// How an undo's failures name session `id` of `sessions_dir`: as History
// shows it. Empty for no id.
inline std::string session_named(const std::filesystem::path& sessions_dir, const std::string& id) {
  if (id.empty()) return "";
  const auto journal = load_session_journal(sessions_dir, id);
  return journal ? session_label(journal->meta, list_session_metas(sessions_dir)) : id;
}

// `text` with every "{name}" of `values` replaced by its value.
inline std::string filled_in(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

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

// Moves (or copies) each (source, destination) of `moves` through `fs` as
// the apply does, the journal kept in `sessions`; every file is to succeed.
// A destination ending in ".vault" seals its file under the test password.
// Gives the session's id.
inline std::string apply_through(FileSystem& fs, const std::filesystem::path& sessions,
                                 const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& moves,
                                 FileOperation operation = FileOperation::kMove,
                                 ConflictPolicy policy = ConflictPolicy::kRename) {
  std::vector<PlanItem> items;
  ExecutionContext context;
  for (const auto& [from, to] : moves) {
    const bool sealed = to.extension() == ".vault" && from.extension() != ".vault";
    items.push_back(executor_testing::plan_item(from, to, std::filesystem::file_size(from), sealed));
    if (sealed) context.vault_password = executor_testing::test_password();
  }
  JournalCheckpoint checkpoint(sessions, fs);
  context.fs = &fs;
  keep_journal_with(context, checkpoint);
  const auto outcome = execute_plan(executor_testing::plan_of(items, {moves.front().first.parent_path().string()}),
                                    executor_testing::plain_settings(operation, policy), context);
  EXPECT_EQ(outcome.report.succeeded, moves.size());
  EXPECT_TRUE(checkpoint.finish(outcome.journal));
  return outcome.journal.meta.id;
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

  // `operation` kCopy: a copy run, which leaves the originals in place.
  explicit SealedRun(const std::string& secret_content = "secret", bool diary = false,
                     FileOperation operation = FileOperation::kMove) {
    using executor_testing::plan_item;
    std::vector<PlanItem> items;
    if (diary) items.push_back(plan_item(tree.write("in/notes/diary.txt", "dear diary"), diary_vault, 10, true));
    items.push_back(plan_item(tree.write("in/private/secret.txt", secret_content), vault, 6, true));
    items.push_back(plan_item(tree.write("in/song.mp3", "song"), tree / "out/Music/song.mp3", 4));
    id = run_keeping_journal(executor_testing::plan_of(items, {(tree / "in").string()}),
                             executor_testing::plain_settings(operation), sessions.path(), true,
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
  // A later run moves the file at `from` on to `to` (archive/secret.txt.vault
  // when none is given).
  SessionMeta move_on(const std::filesystem::path& from, std::filesystem::path to = {}) {
    if (to.empty()) to = tree / "archive/secret.txt.vault";
    const auto moved = run_keeping_journal(
        executor_testing::plan_of({executor_testing::plan_item(from, to, 50)}, {(tree / "out").string()}),
        executor_testing::plain_settings(FileOperation::kMove), sessions.path(), true);
    EXPECT_EQ(moved.report.succeeded, 1u);
    return moved.journal.meta;
  }
  // A later deorganize moves the vault file, the user moves it back by
  // hand, and a later run moves it on (to `to`, when given: to another
  // disk, by copy and delete): gives that run.
  SessionMeta move_on_after_moved_back(const std::filesystem::path& to = {}) {
    deorganize_out();
    std::filesystem::create_directories(vault.parent_path());
    std::filesystem::rename(tree / "out/secret.txt.vault", vault);
    return move_on(vault, to);
  }
  // A later run seals later/secret.txt over the vault file, keeping that
  // one under a backup name: gives that run.
  SessionMeta seal_over() {
    const auto later = tree.write("later/secret.txt", "a later secret");
    const auto over = run_keeping_journal(
        executor_testing::plan_of({executor_testing::plan_item(later, vault, 14, true)}, {(tree / "later").string()}),
        executor_testing::plain_settings(FileOperation::kMove, ConflictPolicy::kOverwrite), sessions.path(), true,
        executor_testing::test_password());
    EXPECT_EQ(over.report.succeeded, 1u);
    return over.journal.meta;
  }
  // Undoes every later session, newest first, with `password`.
  void undo_later_sessions(const std::optional<SecretText>& password = std::nullopt) {
    for (const SessionMeta& meta : list_session_metas(sessions.path())) {
      if (meta.id != id && !meta.reverted) {
        EXPECT_TRUE(undo(meta.id, password)) << meta.id;
      }
    }
  }
  std::string later_session_refusal(const SessionMeta& later) const {
    return "Invalid input: A later session moved an encrypted file of this session; undo the later run (" +
           session_label(later, list_session_metas(sessions.path())) + ") first: " + vault.string();
  }
  bool reverted() const { return load_session_journal(sessions.path(), id)->meta.reverted; }
  // `texts` with "{tree}", "{vault}" and "{later}" (the newest other session) filled in.
  std::vector<std::string> filled(const std::vector<std::string>& texts) const {
    std::string later;
    const std::vector<SessionMeta> history = list_session_metas(sessions.path());
    for (const SessionMeta& meta : history) {
      if (meta.id != id && later.empty()) later = session_label(meta, history);
    }
    std::vector<std::string> done;
    for (const std::string& text : texts) {
      done.push_back(
          filled_in(text, {{"{tree}", tree.path().string()}, {"{vault}", vault.string()}, {"{later}", later}}));
    }
    return done;
  }
  // Checks what an undo gave: the refusal that starts with `refused`, or,
  // without one, a report with exactly `failures` (filled in).
  void expect_outcome(const Result<UndoReport>& undone, const std::string& refused,
                      const std::vector<std::string>& failures) const {
    if (!refused.empty()) {
      ASSERT_FALSE(undone);
      EXPECT_TRUE(format_app_error(undone.error()).starts_with(refused)) << format_app_error(undone.error());
      return;
    }
    ASSERT_TRUE(undone) << format_app_error(undone.error());
    EXPECT_EQ(failure_texts(*undone), filled(failures));
    EXPECT_EQ(undone->failed, failures.size());
  }
};

}  // namespace ordanex::undo_testing
