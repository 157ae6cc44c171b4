// Plan building at the sizes a review session meets: 10,000 files that all
// want the same name (collision numbering), and rebuilding a plan of
// 100,000 items after a review click. Prints the median of several runs.
//
//   plan_bench [runs]

#include <fmt/format.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "planner/plan_builder.hpp"

namespace {

using ordanex::AnalysisSnapshot;
using ordanex::AppSettings;
using ordanex::Classification;
using ordanex::ScannedFile;

// Sources under a folder that does not exist: every attribute and existence
// query is a real system call that finds nothing, as for a fresh
// destination tree.
const std::filesystem::path kRoot = "/nonexistent-ordanex-bench/root";

AnalysisSnapshot same_name_snapshot(std::size_t n) {
  AnalysisSnapshot s;
  s.roots = {kRoot};
  for (std::size_t i = 0; i < n; ++i) {
    ScannedFile f;
    f.path = kRoot / fmt::format("d{}", i) / "report.pdf";
    f.name = "report.pdf";
    f.extension = "pdf";
    f.size = 1000 + i;
    f.modified = std::chrono::system_clock::now();
    s.files.push_back(std::move(f));
    Classification c;
    c.category_id = "pdf";
    c.confidence = 0.8f;
    c.reasons = {"Extension .pdf"};
    s.classifications.push_back(std::move(c));
  }
  return s;
}

AnalysisSnapshot mixed_snapshot(std::size_t n) {
  static const char* kCategories[] = {"images", "documents", "audio", "videos", "code", "archives", "pdf"};
  static const char* kExtensions[] = {"jpg", "docx", "mp3", "mp4", "cpp", "zip", "pdf"};
  AnalysisSnapshot s;
  s.roots = {kRoot};
  const auto base_time = std::chrono::system_clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = i % 7;
    ScannedFile f;
    // Every 50th name repeats, so some items are numbered.
    const std::size_t stem = i % 50 == 0 ? i % 1000 : i;
    f.name = fmt::format("file_{}.{}", stem, kExtensions[k]);
    f.path = kRoot / fmt::format("folder{}", i % 500) / f.name;
    f.extension = kExtensions[k];
    f.size = 4096 + i * 37;
    f.modified = base_time - std::chrono::hours(24 * (i % 2000));
    s.files.push_back(std::move(f));
    Classification c;
    c.category_id = kCategories[k];
    c.confidence = 0.3f + 0.1f * static_cast<float>(i % 7);
    c.reasons = {"Extension", "Keyword"};
    if (k == 2) c.subcategory = fmt::format("Artist {}", i % 40);
    s.classifications.push_back(std::move(c));
    if (i % 100 == 1) s.duplicates[s.files.back().path] = s.files.front().path;
  }
  s.capture_times.assign(n, std::nullopt);
  return s;
}

// Wall time is what the user waits; the process's CPU time is printed
// beside it because on a shared machine the wall time also counts the
// moments another process had the core.
struct Timing {
  double wall_ms;
  double cpu_ms;
};

double cpu_now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

template <typename F>
Timing median_ms(int runs, F&& body) {
  std::vector<double> wall, cpu;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_now_ms();
    body();
    cpu.push_back(cpu_now_ms() - cpu_start);
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

std::string shown(Timing t) { return fmt::format("{:8.1f} ms (cpu {:7.1f} ms)", t.wall_ms, t.cpu_ms); }

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  AppSettings settings;
  settings.archive_enabled = true;
  settings.date_grouping = ordanex::DateGrouping::kYear;
  const ordanex::PlanOverrides overrides;

  const AnalysisSnapshot same = same_name_snapshot(10'000);
  auto same_name = [&](const char* label) {
    std::size_t last_name_check = 0;
    const Timing t = median_ms(runs, [&] {
      auto plan = ordanex::build_plan(same, settings, overrides);
      if (plan && plan->items.back().destination_path.ends_with("report (10000).pdf")) ++last_name_check;
    });
    fmt::print("10,000 files with one name, {}: {}  target < 50 ms{}\n", label, shown(t),
               last_name_check == static_cast<std::size_t>(runs) ? "" : "  [unexpected last name]");
  };

  const AnalysisSnapshot mixed = mixed_snapshot(100'000);
  auto rebuild = [&](const AppSettings& s) {
    std::size_t items = 0;
    const Timing t = median_ms(runs, [&] {
      auto plan = ordanex::build_plan(mixed, s, overrides);
      if (plan) items = plan->items.size();
    });
    return std::pair(t, items);
  };
  AppSettings no_cloud = settings;
  no_cloud.warn_cloud_files = false;  // shows how much of a rebuild is the attribute queries

  // Cold: every rebuild gets fresh pages from the kernel (glibc maps the
  // ~70 MB item array anew each time). On a machine where a page fault is
  // slow this is most of the time; measure it with plan_bench's first lines.
  same_name("cold");
  const auto [cold_ms, items] = rebuild(settings);
  const auto [cold_no_cloud_ms, _] = rebuild(no_cloud);
  fmt::print("rebuild of {} items, cold:     {}  target < 500 ms\n", items, shown(cold_ms));
  fmt::print("  the same without cloud check:       {}\n", shown(cold_no_cloud_ms));

  // Warm: memory freed by the previous plan is reused, as in a long-running
  // process whose allocator keeps its heap.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  (void)rebuild(settings);  // brings the heap to its size
  same_name("warm");
  const auto [warm_ms, warm_items] = rebuild(settings);
  const auto [warm_no_cloud_ms, __] = rebuild(no_cloud);
  fmt::print("rebuild of {} items, warm:     {}  target < 500 ms\n", warm_items, shown(warm_ms));
  fmt::print("  the same without cloud check:       {}\n", shown(warm_no_cloud_ms));
  return 0;
}
