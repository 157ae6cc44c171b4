// The busy protocol and the long operations through the command runtime,
// with their work replaced by stand-ins that a test can hold or fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <regex>

#include "base/log.hpp"
#include "commands/dispatcher.hpp"
#include "commands/long_operation_bodies.hpp"
#include "state/plan_state.hpp"
#include "storage/session_files.hpp"
#include "testing/temp_dir.hpp"
#include "undo/undo_entry.hpp"

namespace ordanex {
namespace {

using testing::TempDir;
using Kind = CommandOutcome::Kind;

// The exact reply to any long command while another holds the claim, whatever its arguments.
const std::string kBusy =
    R"({"code":"INVALID_INPUT","details":null,"hint":null,"message":"Invalid input: An operation is already running. Wait for it to finish or cancel it."})";

// Builds the INVALID_INPUT reply the commands' own checks send. The reason is put in without JSON
// escaping, so it suits only reasons without quotes or backslashes.
std::string invalid(std::string_view reason) {
  return R"({"code":"INVALID_INPUT","details":null,"hint":null,"message":"Invalid input: )" + std::string(reason) +
         R"("})";
}

// A gate a stand-in worker waits at until the test opens it.
struct Latch {
  // Set by the worker once it is inside its body, so the test knows the claim is held before it
  // makes its next calls.
  std::promise<void> entered;
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  // Each promise can be set only once, so a Latch serves a single wait. wait_inside blocks until
  // the test sets `open`.
  void wait_inside() {
    entered.set_value();
    opened.wait();
  }
};

// Wraps a plan as the const shared handle the plan state holds, so tests can compare it with
// current_plan by pointer.
PlanHandle shared(OrganizationPlan plan) { return std::make_shared<const OrganizationPlan>(std::move(plan)); }

// Every plan has id "p", and included_items counts only the included items. For example, items
// (0.9, included) and (0.2, excluded) give 1. apply refuses a plan whose count is 0.
OrganizationPlan plan_with(std::vector<PlanItem> items) {
  OrganizationPlan plan;
  plan.id = "p";
  for (const PlanItem& item : items) plan.summary.included_items += item.included ? 1 : 0;
  plan.items = std::move(items);
  return plan;
}

PlanItem item(float confidence, bool included = true) {
  PlanItem i;
  i.confidence = confidence;
  i.included = included;
  return i;
}

// One AppState in its own temp dir, with a runtime that exists only after start(). Tests replace
// or empty members of `bodies` before calling start(), and the tests below that set a body to
// nullptr run the real one.
struct Harness {
  TempDir dir;
  AppState state;
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  std::shared_ptr<LongOperationBodies> bodies = std::make_shared<LongOperationBodies>();
  std::unique_ptr<CommandRuntime> runtime;
  // Incremented by the harness's apply body, so a test can tell a refused run, which never reaches
  // the body, from one that ran.
  std::atomic<int> applies{0};
  // The plan the stand-in analysis produces and stores.
  OrganizationPlan next_plan = plan_with({item(0.9f)});

  Harness() {
    state = make_app_state(AppPaths{dir / "c", dir / "d", dir / "d/sessions", dir / "l"}, AppSettings{});
    // Leaves last_analysis and the held plan as a finished analysis would. The result carries the
    // same handle that was stored, so later applies run exactly this plan.
    bodies->analyze = [this](AnalysisJob job) -> Result<AnalysisResult> {
      *job.state.last_analysis->lock() = AnalysisSnapshot{};
      PlanHandle stored = shared(next_plan);
      replace_plan(job.state, stored);
      return AnalysisResult{{}, stored};
    };
    // Reports processed 4 and failed 1. The command's worker sends these as the "done" event with
    // total equal to processed.
    bodies->apply = [this](ApplyJob& job) {
      ++applies;
      return ApplyRun{R"({"applied":")" + job.plan->id + R"("})", 4, 1};
    };
    // Reports how many folders reached it after run_roots dropped the blank ones, with moved 2,
    // found 3 and failed 1 for the "done" event.
    bodies->deorganize = [](DeorganizeJob& job) -> Result<DeorganizeOutcome> {
      return DeorganizeOutcome{R"({"folders":)" + std::to_string(job.folders.size()) + "}", 2, 3, 1};
    };
    bodies->undo = [](const AppState&, const std::string& id, EventSink&) -> Result<std::string> {
      return R"({"undone":")" + id + R"("})";
    };
  }
  // Called after the bodies are set, because the runtime is built with them here.
  void start() {
    runtime = std::make_unique<CommandRuntime>(state, events, DesktopServices{}, RuntimeOptions{.bodies = bodies});
  }

  // The promise is shared because the callback may run on a worker thread after this function has
  // returned.
  std::future<CommandOutcome> call_async(std::string name, std::string args = "{}") {
    auto promise = std::make_shared<std::promise<CommandOutcome>>();
    auto future = promise->get_future();
    runtime->invoke(std::move(name), std::move(args),
                    [promise](CommandOutcome o) { promise->set_value(std::move(o)); });
    return future;
  }
  // Blocks until the command is answered, which for long commands is when their worker ends.
  CommandOutcome call(std::string name, std::string args = "{}") {
    return call_async(std::move(name), std::move(args)).get();
  }
  bool busy() { return state.busy_flag->load(); }
};

// An analysis is held inside its body, so the claim stays taken. Every long command is then
// refused as busy, even with arguments its own checks would refuse, because the claim comes before
// those checks.
TEST(BusyProtocol, ASecondLongOperationIsRefusedWhileOneHoldsTheClaim) {
  Harness h;
  Latch latch;
  h.bodies->analyze = [&](AnalysisJob) -> Result<AnalysisResult> {
    latch.wait_inside();
    return fail(errors::Cancelled{});
  };
  h.start();
  auto first = h.call_async("analyze_folders", R"({"roots":["/x"]})");
  // Waiting here guarantees the worker holds the claim before the refusals below are tried.
  latch.entered.get_future().wait();
  ASSERT_TRUE(h.busy());

  // Refused as busy even where the own checks would refuse the call too.
  struct Case {
    std::string name, args;
  };
  for (const Case& c : std::vector<Case>{{"analyze_folders", R"({"roots":[" ", ""]})"},
                                         {"apply_plan", "{}"},
                                         {"quick_organize_folders", R"({"roots":[],"autoExecute":true})"},
                                         {"deorganize_folders", R"({"folders":["   "]})"},
                                         {"deorganize_folder", R"({"folder":""})"},
                                         {"undo_session", R"({"sessionId":"nope"})"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(h.call(c.name, c.args), (CommandOutcome{Kind::kError, kBusy}));
  }
  // A refusal of the argument decoding comes before the claim.
  EXPECT_EQ(h.call("undo_session", "{}").kind, Kind::kText);

  // The refusals did not touch the cancel flag; cancelling now sets it.
  EXPECT_FALSE(h.state.cancel_flag->load());
  // While busy, cancel answers null and sets the flag the held body can poll.
  EXPECT_EQ(h.call("cancel_operation"), (CommandOutcome{Kind::kReply, "null"}));
  EXPECT_TRUE(h.state.cancel_flag->load());

  // Opening the latch lets the held analysis return Cancelled. That answers the first call and
  // gives the claim back.
  latch.open.set_value();
  EXPECT_EQ(first.get().body,
            R"({"code":"CANCELLED","details":null,"hint":null,"message":"Operation cancelled by user"})");
  EXPECT_FALSE(h.busy());
}

// Each case sets the cancel flag first. Taking a claim clears it, so a false cancel flag
// afterwards shows the claim was taken before the refusal, and a false busy flag shows it was
// given back.
TEST(BusyProtocol, OwnRefusalsAfterTheClaimGiveItBack) {
  Harness h;
  h.start();
  struct Case {
    std::string name, args, error;
  };
  const std::vector<Case> cases = {
      {"analyze_folders", R"({"roots":[" \t", ""]})", invalid("No folder selected")},
      {"quick_organize_folders", R"({"roots":[],"autoExecute":false})", invalid("No folder selected")},
      {"deorganize_folder", R"({"folder":"   "})", invalid("No folder selected for deorganizing")},
      {"deorganize_folders", R"({"folders":[]})", invalid("No folder selected for deorganizing")},
      {"apply_plan", "{}",
       R"({"code":"NO_ACTIVE_PLAN","details":null,"hint":"Scan and analyze folders first.","message":"No active organization plan"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.state.cancel_flag->store(true);
    const CommandOutcome outcome = h.call(c.name, c.args);
    EXPECT_EQ(outcome.kind, Kind::kError);
    EXPECT_EQ(outcome.body, c.error);
    EXPECT_FALSE(h.busy());
    EXPECT_FALSE(h.state.cancel_flag->load());  // the claim cleared it
  }
  // A held plan with no included item passes the plan check but fails the count check. That
  // refusal gives back the claim and leaves the plan in place.
  replace_plan(h.state, shared(plan_with({item(0.9f, false)})));
  EXPECT_EQ(h.call("apply_plan").body, invalid("No files selected for transfer"));
  EXPECT_FALSE(h.busy());
  EXPECT_NE(current_plan(h.state), nullptr);  // the plan is kept
}

// With no claim held, cancel answers null without setting the flag.
TEST(BusyProtocol, CancelWhileIdleDoesNothing) {
  Harness h;
  h.start();
  EXPECT_EQ(h.call("cancel_operation"), (CommandOutcome{Kind::kReply, "null"}));
  EXPECT_FALSE(h.state.cancel_flag->load());
}

// A worker that throws answers with the thread-terminated text, frees the
// claim, writes no log line and clears nothing.
TEST(BusyProtocol, AThrowingWorkerGivesTheTerminatedTextAndFreesTheClaim) {
  struct Case {
    std::string name, args, thread;
  };
  const std::vector<Case> cases = {
      {"analyze_folders", R"({"roots":["/x"]})", "analysis"},
      {"apply_plan", "{}", "execution"},
      {"deorganize_folder", R"({"folder":"/x"})", "deorganize"},
      {"undo_session", R"({"sessionId":"s"})", "undo"},
  };
  // A fresh harness per case, so a claim or plan left by one case cannot affect the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.bodies->analyze = [](AnalysisJob) -> Result<AnalysisResult> { throw std::runtime_error("boom \"here\""); };
    h.bodies->apply = [](ApplyJob&) -> ApplyRun { throw std::runtime_error("boom \"here\""); };
    h.bodies->deorganize = [](DeorganizeJob&) -> Result<DeorganizeOutcome> {
      throw std::runtime_error("boom \"here\"");
    };
    // Throws a value that is not an exception, so its reply ends in "panicked" with no message.
    // The others carry their what() text.
    h.bodies->undo = [](const AppState&, const std::string&, EventSink&) -> Result<std::string> { throw 42; };
    h.start();
    replace_plan(h.state, shared(plan_with({item(0.9f)})));
    log::ScopedCapture capture;
    const CommandOutcome outcome = h.call(c.name, c.args);
    ASSERT_EQ(outcome.kind, Kind::kError);
    // The expected ending as the reply spells it: the message's quotes are escaped once inside the
    // text and again by the JSON. regex_replace then escapes the regex metacharacters in it, so
    // only the task number varies.
    const std::string tail = c.thread == "undo" ? R"(panicked"})" : R"(panicked with message \"boom \\\"here\\\"\""})";
    const std::regex expected(R"(\{"code":"INTERNAL_ERROR","details":null,"hint":null,"message":"Internal error: )" +
                              c.thread + R"( thread terminated unexpectedly: task [0-9]+ )" +
                              std::regex_replace(tail, std::regex(R"([\\{}"()])"), R"(\$&)"));
    EXPECT_TRUE(std::regex_match(outcome.body, expected)) << outcome.body;
    EXPECT_FALSE(h.busy());
    EXPECT_TRUE(capture.with_message("command failed").empty());
    // In the apply worker, the throw comes before clear_plan_state, so the plan set above is still
    // held.
    EXPECT_NE(current_plan(h.state), nullptr);
    // The claim is free for the next operation.
    EXPECT_EQ(h.call("cancel_operation").body, "null");
  }
}

// Cancelled is logged as "task terminated early" and other failures as "command failed". Both
// commands log under analyze_folders because both go through run_analysis_step, which logs under
// that name and clears the plan, the last analysis and the overrides.
TEST(LongOperations, AFailedAnalysisIsLoggedAndClearsThePlanState) {
  struct Case {
    AppError error;
    std::string message;
    std::string level_message;
  };
  for (const Case& c :
       {Case{errors::Cancelled{}, "", "task terminated early"},
        Case{invalid_input("No files found to organize with the current filters"), "", "command failed"}}) {
    SCOPED_TRACE(c.level_message);
    Harness h;
    h.bodies->analyze = [&](AnalysisJob) -> Result<AnalysisResult> { return fail(c.error); };
    h.start();
    replace_plan(h.state, shared(plan_with({item(0.9f)})));
    *h.state.last_analysis->lock() = AnalysisSnapshot{};
    h.state.overrides->lock()->excluded_indices.insert(3);
    log::ScopedCapture capture;
    // The same failure through both commands gives two log lines and the same reply text.
    for (std::string command : {"analyze_folders", "quick_organize_folders"}) {
      const CommandOutcome outcome = h.call(command, R"({"roots":["/x"],"autoExecute":true})");
      EXPECT_EQ(outcome.body, error_to_ipc(c.error));
    }
    const auto lines = capture.with_message(c.level_message);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) EXPECT_EQ(line.field_value("context"), "analyze_folders");
    EXPECT_EQ(current_plan(h.state), nullptr);
    EXPECT_FALSE(h.state.last_analysis->lock()->has_value());
    EXPECT_TRUE(h.state.overrides->lock()->excluded_indices.empty());
  }
}

// The worker clears the plan state after the apply body returns and then sends "done" with total
// equal to processed (4 of 4, 1 failed). A second apply therefore finds no plan.
TEST(LongOperations, ApplyClearsThePlanAndSendsDone) {
  Harness h;
  h.start();
  replace_plan(h.state, shared(plan_with({item(0.9f)})));
  EXPECT_EQ(h.call("apply_plan"), (CommandOutcome{Kind::kReply, R"({"applied":"p"})"}));
  EXPECT_EQ(current_plan(h.state), nullptr);
  ASSERT_FALSE(h.events->events().empty());
  EXPECT_EQ(h.events->events().back(),
            (RecordingEventSink::Event{"quorvane://progress",
                                       R"({"phase":"done","processed":4,"total":4,"current":"","failed":1})"}));
  EXPECT_EQ(h.call("apply_plan").kind, Kind::kError);  // twice in a row: no plan any more
}

// The page names the plan it shows and the folders it offers: a run of
// any other plan, of none once it was withdrawn, or of a plan made from a
// folder taken out of the list, is refused and runs nothing.
TEST(LongOperations, ApplyRunsOnlyThePlanThePageShows) {
  Harness h;
  h.start();
  OrganizationPlan plan = plan_with({item(0.9f)});
  plan.roots = {"/home/u/Downloads", "/home/u/Photos"};
  replace_plan(h.state, shared(plan));
  // Refused in turn: a different id; an offered list missing Photos; no roots at all, so nothing
  // is offered; and a folder inside Photos, which folder_key does not equate with Photos.
  for (const std::string args : {R"({"planId":"older","roots":["/home/u/Downloads","/home/u/Photos"]})",
                                 R"({"planId":"p","roots":["/home/u/Downloads"]})", R"({"planId":"p"})",
                                 R"({"planId":"p","roots":["/home/u/Downloads","/home/u/Photos/trip"]})"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(h.call("apply_plan", args).body, error_to_ipc(errors::NoActivePlan{}));
  }
  EXPECT_EQ(h.applies, 0);
  EXPECT_NE(current_plan(h.state), nullptr) << "a refused run leaves the plan held";
  EXPECT_FALSE(h.busy());
  // Accepted because each plan root is offered. folder_key drops the trailing slash of "Photos/",
  // order does not matter, and an extra offered folder is allowed.
  const std::string shown = R"({"planId":"p","roots":["/home/u/Photos/","/home/u/Downloads","/home/u/Other"]})";
  EXPECT_EQ(h.call("apply_plan", shown), (CommandOutcome{Kind::kReply, R"({"applied":"p"})"}));
  // The accepted run cleared the plan state, so the same request is now refused and applies stays
  // at 1.
  EXPECT_EQ(h.call("apply_plan", shown).body, error_to_ipc(errors::NoActivePlan{}));
  EXPECT_EQ(h.applies, 1);
}

// The real deorganize withdraws a plan whose files it moved, and says so to
// the page; a deorganize of other folders leaves the plan as it was.
TEST(LongOperations, ADeorganizeThatMovedPlannedFilesWithdrawsThePlan) {
  // The real deorganize runs on real files. Only when the flattened folder held the plan's source
  // file does withdraw_stale_plan drop the plan and send plan-withdrawn once. Only then does a
  // later apply of "p" fail.
  for (const bool planned : {true, false}) {
    SCOPED_TRACE(planned ? "the plan's folder" : "another folder");
    Harness h;
    h.bodies->deorganize = nullptr;
    h.start();
    const std::filesystem::path nested = h.dir.write("photos/trip/day1/a.jpg", "a");
    h.dir.write("other/deep/b.txt", "b");
    OrganizationPlan plan = plan_with({item(0.9f)});
    plan.items[0].source_path = nested.string();
    replace_plan(h.state, shared(std::move(plan)));
    *h.state.last_analysis->lock() = AnalysisSnapshot{};
    const std::string folder = (h.dir / (planned ? "photos" : "other")).string();
    EXPECT_EQ(h.call("deorganize_folders", R"({"folders":[")" + folder + R"("]})").kind, Kind::kReply);
    const auto events = h.events->events();
    const bool told = std::ranges::count(events, RecordingEventSink::Event{"quorvane://plan-withdrawn",
                                                                           R"({"by":"deorganize"})"}) == 1;
    EXPECT_EQ(told, planned);
    EXPECT_EQ(current_plan(h.state) == nullptr, planned);
    EXPECT_EQ(h.call("apply_plan", R"({"planId":"p"})").kind, planned ? Kind::kError : Kind::kReply);
  }
}

// A run does what the plan recorded when it was built (what the page showed
// and its confirmation said), not what the settings say when it starts: a
// save elsewhere after the analysis changes neither its operation nor what
// it does with a name that is taken.
TEST(LongOperations, ARunKeepsTheOperationAndConflictPolicyOfItsPlan) {
  struct Case {
    const char* name;
    FileOperation planned_operation;
    ConflictPolicy planned_policy;
    FileOperation operation_now;
    ConflictPolicy policy_now;
  };
  const Case cases[] = {
      {"planned as a copy, move in force", FileOperation::kCopy, ConflictPolicy::kRename, FileOperation::kMove,
       ConflictPolicy::kRename},
      {"planned with rename, overwrite in force", FileOperation::kMove, ConflictPolicy::kRename, FileOperation::kMove,
       ConflictPolicy::kOverwrite},
      {"planned as a move with overwrite, copy with skip in force", FileOperation::kMove, ConflictPolicy::kOverwrite,
       FileOperation::kCopy, ConflictPolicy::kSkip},
  };
  // The settings are changed after the plan is stored. run_apply_step copies the plan's operation
  // and conflict policy over them, so the real apply follows the plan.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.bodies->apply = nullptr;
    h.start();
    const std::filesystem::path source = h.dir.write("in/a.txt", "new");
    const std::filesystem::path taken = h.dir.write("out/taken.txt", "kept");
    const std::filesystem::path free_source = h.dir.write("in/b.txt", "b");
    OrganizationPlan plan = plan_with({item(0.9f), item(0.9f)});
    plan.operation = c.planned_operation;
    plan.conflict_policy = c.planned_policy;
    plan.items[0].source_path = source.string();
    plan.items[0].destination_path = taken.string();
    plan.items[0].size = 3;
    plan.items[1].source_path = free_source.string();
    plan.items[1].destination_path = (h.dir / "out/b.txt").string();
    plan.items[1].size = 1;
    replace_plan(h.state, shared(std::move(plan)));
    {
      auto settings = h.state.settings->lock();
      settings->operation = c.operation_now;
      settings->conflict_policy = c.policy_now;
    }
    // out/taken.txt already exists, so item 0 meets a taken name, and it ends up holding "new"
    // only when the plan's policy is overwrite. Item 1 has a free destination and always arrives.
    const CommandOutcome run = h.call("apply_plan", R"({"planId":"p"})");
    ASSERT_EQ(run.kind, Kind::kReply) << run.body;
    const bool copy = c.planned_operation == FileOperation::kCopy;
    const bool overwrite = c.planned_policy == ConflictPolicy::kOverwrite;
    EXPECT_EQ(std::filesystem::exists(free_source), copy) << "the originals stay only when the plan copies";
    EXPECT_EQ(h.dir.read("out/b.txt"), "b");
    EXPECT_EQ(h.dir.read("out/taken.txt"), overwrite ? "new" : "kept");
    EXPECT_EQ(std::filesystem::exists(source), copy || !overwrite);
    std::smatch id;
    // The real apply's reply names its session. The journal saved under that id records the plan's
    // operation, not the one in force at the start.
    ASSERT_TRUE(std::regex_search(run.body, id, std::regex(R"re("sessionId":"([0-9a-f-]{36})")re")));
    const auto journal = load_session_journal(h.dir / "d/sessions", id[1].str());
    ASSERT_TRUE(journal) << format_app_error(journal.error());
    EXPECT_EQ(journal->meta.operation, c.planned_operation);
  }
}

// In a default AppSettings, the watch minimum confidence lies between the first case's 0.75, which
// passes, and the third case's 0.7, which does not. The excluded 0.2 item does not stop the first
// plan from being eligible.
TEST(LongOperations, QuickOrganizeAppliesOnlyAnEligiblePlan) {
  struct Case {
    std::string name;
    OrganizationPlan plan;
    bool auto_execute;
    bool executed;
  };
  const std::vector<Case> cases = {
      {"eligible and asked", plan_with({item(0.75f), item(0.2f, false)}), true, true},
      {"eligible, not asked", plan_with({item(0.9f)}), false, false},
      {"below the minimum", plan_with({item(0.7f)}), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.next_plan = c.plan;
    h.start();
    const CommandOutcome outcome = h.call("quick_organize_folders", std::string(R"({"roots":["/x"],"autoExecute":)") +
                                                                        (c.auto_execute ? "true}" : "false}"));
    ASSERT_EQ(outcome.kind, Kind::kReply) << outcome.body;
    // The apply body runs only when auto_execute is asked and the stored plan is eligible.
    // Otherwise the reply carries execution null.
    EXPECT_EQ(h.applies.load(), c.executed ? 1 : 0);
    const std::string tail =
        c.executed ? R"("executed":true,"execution":{"applied":"p"}})" : R"("executed":false,"execution":null})";
    EXPECT_TRUE(outcome.body.ends_with(tail)) << outcome.body;
    EXPECT_NE(outcome.body.find(R"("plan":{"id":"p")"), std::string::npos);
    // Applied: the plan state is cleared; otherwise the plan stays for review.
    EXPECT_EQ(current_plan(h.state) != nullptr, !c.executed);
    EXPECT_FALSE(h.busy());
  }
}

// The watch's look after a run: a folder with nothing left to organize is
// no failure; anything else is answered as without `quiet`.
TEST(LongOperations, AQuietQuickOrganizeOfNothingIsNullUnloggedAndKeepsThePlanState) {
  Harness h;
  h.bodies->analyze = [](AnalysisJob) -> Result<AnalysisResult> {
    return fail(invalid_input("No files found to organize with the current filters"));
  };
  h.start();
  const PlanHandle held = shared(plan_with({item(0.9f)}));
  replace_plan(h.state, held);
  log::ScopedCapture capture;
  // The second value adds an unknown key, which the decoding accepts, and it is still answered
  // with null.
  for (const char* quiet : {"true", "true,\"extra\":1"}) {
    SCOPED_TRACE(quiet);
    const CommandOutcome outcome =
        h.call("quick_organize_folders", std::string(R"({"roots":["/x"],"autoExecute":true,"quiet":)") + quiet + "}");
    EXPECT_EQ(outcome, (CommandOutcome{Kind::kReply, "null"}));
  }
  // A quiet nothing-found answer returns before any logging or clear_plan_state, so the held plan
  // is the same handle.
  EXPECT_TRUE(capture.events().empty());
  EXPECT_EQ(current_plan(h.state), held);
  EXPECT_EQ(h.applies.load(), 0);
  EXPECT_FALSE(h.busy());

  // Without it, or with false or null, nothing found is the failure it always was.
  for (const char* args :
       {R"({"roots":["/x"],"autoExecute":true})", R"({"roots":["/x"],"autoExecute":true,"quiet":false})",
        R"({"roots":["/x"],"autoExecute":true,"quiet":null})"}) {
    // Each of these logs one "command failed" and clears the plan state, as any failed analysis
    // does.
    SCOPED_TRACE(args);
    EXPECT_EQ(h.call("quick_organize_folders", args).body,
              invalid("No files found to organize with the current filters"));
  }
  EXPECT_EQ(capture.with_message("command failed").size(), 3u);

  // Other failures stay failures, also quiet ones.
  Harness other;
  // A failure other than nothing found is not hidden by quiet.
  other.bodies->analyze = [](AnalysisJob) -> Result<AnalysisResult> { return fail(errors::NotADirectory{"/x"}); };
  other.start();
  EXPECT_EQ(other.call("quick_organize_folders", R"({"roots":["/x"],"autoExecute":true,"quiet":true})").kind,
            Kind::kError);

  // A quiet look that finds files organizes them as any quick organize does.
  Harness found;
  // The default analysis stores an eligible plan with a 0.9 item, so the quiet look goes on to
  // apply it.
  found.start();
  const CommandOutcome outcome =
      found.call("quick_organize_folders", R"({"roots":["/x"],"autoExecute":true,"quiet":true})");
  ASSERT_EQ(outcome.kind, Kind::kReply) << outcome.body;
  EXPECT_TRUE(outcome.body.ends_with(R"("executed":true,"execution":{"applied":"p"}})")) << outcome.body;
  EXPECT_EQ(found.applies.load(), 1);
}

TEST(LongOperations, DeorganizeSendsItsEventsAndLogsItsFailuresAsTheListCommand) {
  Harness h;
  h.start();
  // The body sees 2 folders because the blank one is dropped. The worker sends a "deorganize"
  // phase event with a null total before the body and "done" with the body's counts after it.
  EXPECT_EQ(h.call("deorganize_folders", R"({"folders":[" /a ", "", "/b"]})"),
            (CommandOutcome{Kind::kReply, R"({"folders":2})"}));
  const auto payloads = h.events->payloads();
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[0], R"({"phase":"deorganize","processed":0,"total":null,"current":"","failed":0})");
  EXPECT_EQ(payloads[1], R"({"phase":"done","processed":2,"total":3,"current":"","failed":1})");

  Harness failing;
  failing.bodies->deorganize = [](DeorganizeJob&) -> Result<DeorganizeOutcome> {
    return fail(errors::NotADirectory{"/a"});
  };
  failing.start();
  log::ScopedCapture capture;
  // deorganize_folder passes its folder as a list of one to the same command, so its failure is
  // logged as deorganize_folders.
  EXPECT_EQ(failing.call("deorganize_folder", R"({"folder":"/a"})").kind, Kind::kError);
  const auto lines = capture.with_message("command failed");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].field_value("context"), "deorganize_folders");
  // A failed run sends no "done".
  ASSERT_EQ(failing.events->payloads().size(), 1u);
}

// The review commands claim nothing, so the plan may be re-planned while
// an apply runs: the run goes on with the plan it took, whole.
TEST(LongOperations, AnApplyKeepsThePlanItTookWhileARePlanReplacesIt) {
  // The apply body waits at the latch while rebuild_active_plan replaces the state's plan. The
  // ApplyJob holds its own handle to the plan it took, so that plan keeps its id and its two
  // items.
  Harness h;
  const PlanHandle taken = shared(plan_with({item(0.9f), item(0.8f)}));
  replace_plan(h.state, taken);
  *h.state.last_analysis->lock() = AnalysisSnapshot{};
  Latch latch;
  PlanHandle seen;
  std::size_t items_after_replan = 0;
  h.bodies->apply = [&](ApplyJob& job) {
    seen = job.plan;
    latch.wait_inside();
    items_after_replan = job.plan->items.size();
    return ApplyRun{R"({"applied":")" + job.plan->id + R"("})", 2, 0};
  };
  h.start();
  auto answer = h.call_async("apply_plan");
  latch.entered.get_future().wait();
  auto replanned = rebuild_active_plan(h.state, [](const auto&, const auto&, const auto&) -> Result<OrganizationPlan> {
    OrganizationPlan other;
    other.id = "other";
    return other;
  });
  ASSERT_TRUE(replanned);
  EXPECT_EQ(current_plan(h.state)->id, "other");
  latch.open.set_value();
  EXPECT_EQ(answer.get(), (CommandOutcome{Kind::kReply, R"({"applied":"p"})"}));
  EXPECT_EQ(seen, taken) << "the run is handed the state's plan itself, not a copy";
  EXPECT_EQ(items_after_replan, 2u);
  EXPECT_EQ(taken->id, "p");
}

TEST(LongOperations, UndoFailuresAreLoggedUnderItsName) {
  Harness h;
  h.bodies->undo = [](const AppState&, const std::string& id, EventSink&) -> Result<std::string> {
    return fail(errors::SessionNotFound{id});
  };
  h.start();
  log::ScopedCapture capture;
  // Logged with the command name as context and the error's code as a field.
  EXPECT_EQ(h.call("undo_session", R"({"sessionId":"s1"})").kind, Kind::kError);
  const auto lines = capture.with_message("command failed");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].field_value("context"), "undo_session");
  EXPECT_EQ(lines[0].field_value("code"), "SESSION_NOT_FOUND");
}

// The password-required reason is the one refusal logged at info, under its own message, instead
// of as a command failure.
TEST(LongOperations, ARestoreWaitingForTheVaultPasswordIsNotLoggedAsAnError) {
  Harness h;
  h.bodies->undo = [](const AppState&, const std::string&, EventSink&) -> Result<std::string> {
    return fail(invalid_input(kPasswordRequiredReason));
  };
  h.start();
  log::ScopedCapture capture;
  EXPECT_EQ(h.call("undo_session", R"({"sessionId":"s1"})").kind, Kind::kError);
  EXPECT_TRUE(capture.with_message("command failed").empty());
  EXPECT_EQ(capture.with_message("the restore waits for the vault password").size(), 1u);
}

// The body loops until the cancel flag is set. The test expects the claim to be free as soon as
// cancel_and_wait returns.
TEST(CommandRuntime, CancelAndWaitStopsARunningOperation) {
  Harness h;
  std::promise<void> entered;
  h.bodies->analyze = [&](AnalysisJob job) -> Result<AnalysisResult> {
    entered.set_value();
    while (!job.state.cancel_flag->load()) std::this_thread::yield();
    return fail(errors::Cancelled{});
  };
  h.start();
  auto answer = h.call_async("analyze_folders", R"({"roots":["/x"]})");
  entered.get_future().wait();
  h.runtime->cancel_and_wait();
  EXPECT_FALSE(h.busy());
  EXPECT_EQ(answer.get().kind, Kind::kError);
}

}  // namespace
}  // namespace ordanex
