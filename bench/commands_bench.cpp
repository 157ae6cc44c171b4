// The command layer's own cost, against the work it wraps, in one process:
//  - round trips of a cheap command (get_categories) through the runtime,
//    from 1 and from 8 calling threads, against calling its body directly;
//  - set_item_category on a plan of 100,000 items, against build_plan alone
//    on the same analysis (the command should add little beyond the
//    re-plan);
//  - bulk_set_category over 30,000 files in 30 folders through the runtime,
//    with learning from corrections on and off in alternation (learning
//    should add little to the change).
// Prints the median of several runs.
//
//   commands_bench [runs]

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "classifier/categories.hpp"
#include "commands/dispatcher.hpp"
#include "planner/plan_builder.hpp"
#include "settings/app_settings.hpp"
#include "state/plan_state.hpp"

namespace {

using namespace ordanex;
using SteadyClock = std::chrono::steady_clock;

// The encoded plan sizes are also added to this sink further down, so that encoding work is
// consumed as well.
volatile std::size_t sink = 0;  // keeps the direct calls from being optimised away

double seconds_since(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Takes the vector by value, so sorting leaves the caller's samples in order; for an even count it
// picks the upper middle, for example index 2 of 4 values, and it expects at least one value,
// which main guarantees by clamping runs to 1 or more.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Turns the callback-based invoke into a blocking call: the callback fulfils a promise on this
// stack frame, and get() holds the frame until the outcome arrives, so a command that never
// answers would block here forever.
CommandOutcome call(CommandRuntime& runtime, std::string name, std::string args) {
  std::promise<CommandOutcome> answered;
  runtime.invoke(std::move(name), std::move(args), [&](CommandOutcome o) { answered.set_value(std::move(o)); });
  return answered.get_future().get();
}

// Calls per second with `threads` callers, each waiting for its answer.
double round_trips_per_second(CommandRuntime& runtime, int threads, int calls_each) {
  // The clock starts before the threads are created and stops after all are joined, so thread
  // start-up is part of the measured time.
  const auto start = SteadyClock::now();
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; ++t) {
    // Every caller shares the one runtime, and each waits for its own answer before sending the
    // next call.
    callers.emplace_back([&] {
      for (int i = 0; i < calls_each; ++i) call(runtime, "get_categories", "{}");
    });
  }
  for (std::thread& caller : callers) caller.join();
  // With 8 threads at kCalls / 8 = 2500 calls each, the total is 20000, the same count as the
  // single-caller case, so the two rates compare directly.
  return threads * calls_each / seconds_since(start);
}

// Builds n synthetic files whose index picks one of 7 category and extension pairs and one of
// `folders` folders; for example, i = 9 with 500 folders gives k = 2, "file_9.mp3" in folder9,
// category audio, confidence 0.5. Files and classifications stay parallel by index.
AnalysisSnapshot mixed_snapshot(std::size_t n, std::size_t folders = 500) {
  static const char* kCategories[] = {"images", "documents", "audio", "videos", "code", "archives", "pdf"};
  static const char* kExtensions[] = {"jpg", "docx", "mp3", "mp4", "cpp", "zip", "pdf"};
  const std::filesystem::path root = "/nonexistent-ordanex-bench/root";
  AnalysisSnapshot s;
  s.roots = {root};
  const auto now = std::chrono::system_clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = i % 7;
    ScannedFile f;
    f.name = fmt::format("file_{}.{}", i, kExtensions[k]);
    f.path = (root / fmt::format("folder{}", i % folders) / f.name).string();
    f.extension = kExtensions[k];
    f.size = 4096 + i * 37;
    // File ages cycle from 0 to 1999 days before now.
    f.modified = now - std::chrono::hours(24 * (i % 2000));
    s.files.push_back(std::move(f));
    Classification c;
    c.category_id = kCategories[k];
    c.confidence = 0.3f + 0.1f * static_cast<float>(k);
    c.reasons = {"Extension", "Keyword"};
    s.classifications.push_back(std::move(c));
  }
  // One capture time per file, every one empty.
  s.capture_times.assign(n, std::nullopt);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument gives atoi 0, which is clamped to 1; with no argument there are 5 runs.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::filesystem::path home = std::filesystem::temp_directory_path() / "ordanex-commands-bench";
  std::filesystem::create_directories(home / "config");
  AppSettings settings = default_settings();
  // Learning stays off for the first two sections; the bulk section switches it per run through
  // the state's own settings.
  settings.learn_from_corrections = false;
  AppState state =
      make_app_state(AppPaths{home / "config", home / "data", home / "data/sessions", home / "logs"}, settings);
  CommandRuntime runtime(state, std::make_shared<RecordingEventSink>(), DesktopServices{});

  // Round trips.
  constexpr int kCalls = 20000;
  std::vector<double> direct, one, eight;
  for (int r = 0; r < runs; ++r) {
    const auto start = SteadyClock::now();
    // The baseline calls the command's body, categories_json, directly, with no runtime in
    // between.
    for (int i = 0; i < kCalls; ++i) sink = sink + categories_json().size();
    direct.push_back(kCalls / seconds_since(start));
    one.push_back(round_trips_per_second(runtime, 1, kCalls));
    eight.push_back(round_trips_per_second(runtime, 8, kCalls / 8));
  }
  fmt::print("get_categories body alone:         {:>12.0f} calls/s\n", median(direct));
  fmt::print("round trip, 1 caller:              {:>12.0f} calls/s  ({:.1f}x the body's time)\n", median(one),
             median(direct) / median(one));
  fmt::print("round trip, 8 callers:             {:>12.0f} calls/s  ({:.2f}x one caller)\n", median(eight),
             median(eight) / median(one));

  // set_item_category on 100,000 items against build_plan alone.
  constexpr std::size_t kItems = 100000;
  const AnalysisSnapshot snapshot = mixed_snapshot(kItems);
  *state.last_analysis->lock() = snapshot;
  std::vector<double> build, command, rebuild, encode;
  for (int r = 0; r < runs; ++r) {
    // Copies the state's overrides, which hold the items changed by earlier runs' commands, and
    // adds item r. In run 2, for example, the copy already has items 0 and 1 and gains item 2,
    // matching what the state will hold after this run's command.
    PlanOverrides overrides = *state.overrides->lock();
    overrides.category_overrides[r] = "code";
    auto start = SteadyClock::now();
    auto plan = build_plan(snapshot, settings, overrides);
    build.push_back(seconds_since(start));
    if (!plan) return 1;
    start = SteadyClock::now();
    const CommandOutcome outcome =
        call(runtime, "set_item_category", fmt::format(R"({{"index":{},"categoryId":"code"}})", r));
    command.push_back(seconds_since(start));
    if (outcome.kind != CommandOutcome::Kind::kReply) return 1;
    start = SteadyClock::now();
    // Times the re-plan and, below, the reply's encoding separately, so the command's total can be
    // split into these two parts.
    auto rebuilt = rebuild_active_plan(state);
    rebuild.push_back(seconds_since(start));
    if (!rebuilt) return 1;
    start = SteadyClock::now();
    sink = sink + encode_plan_response(**rebuilt).size();
    encode.push_back(seconds_since(start));
  }
  fmt::print("build_plan, {} items:          {:>8.1f} ms\n", kItems, median(build) * 1000);
  fmt::print(
      "set_item_category, {} items:   {:>8.1f} ms  ({:.2f}x build_plan; the command also writes the plan "
      "as JSON)\n",
      kItems, median(command) * 1000, median(command) / median(build));
  fmt::print("  of which the re-plan (build, stored in the state): {:.1f} ms, the reply's JSON: {:.1f} ms\n",
             median(rebuild) * 1000, median(encode) * 1000);

  // bulk_set_category over every file of an analysis, learning off and on.
  constexpr std::size_t kBulkFiles = 30000;
  *state.last_analysis->lock() = mixed_snapshot(kBulkFiles, 30);
  // Removes any stored learned rules, so the learning runs start from none.
  std::filesystem::remove(home / "config" / "learned_rules.json");
  std::string bulk_args = R"({"indices":[)";
  // Writes a comma before every index but the first, giving "0,1,…,29999".
  for (std::size_t i = 0; i < kBulkFiles; ++i) bulk_args += fmt::format("{}{}", i == 0 ? "" : ",", i);
  bulk_args += R"(],"categoryId":"documents"})";
  std::vector<double> bulk_off, bulk_on;
  for (int r = 0; r < runs; ++r) {
    // Off and on alternate inside each run, so both settings meet similar machine conditions.
    for (const bool learn : {false, true}) {
      state.settings->lock()->learn_from_corrections = learn;
      *state.overrides->lock() = PlanOverrides{};
      const auto start = SteadyClock::now();
      const CommandOutcome outcome = call(runtime, "bulk_set_category", bulk_args);
      (learn ? bulk_on : bulk_off).push_back(seconds_since(start));
      if (outcome.kind != CommandOutcome::Kind::kReply) return 1;
    }
  }
  fmt::print("bulk_set_category, {} files, learning off: {:>8.1f} ms\n", kBulkFiles, median(bulk_off) * 1000);
  fmt::print("bulk_set_category, {} files, learning on:  {:>8.1f} ms  ({:.2f}x learning off)\n", kBulkFiles,
             median(bulk_on) * 1000, median(bulk_on) / median(bulk_off));
  // Removes the whole temporary home, including config, data and logs.
  std::filesystem::remove_all(home);
  return 0;
}
