/*
 * Tests init_logging and start_logging end to end in a temporary directory. The fixture passes a
 * fixed clock, its own MemoryLog and the default filter through LoggingOptions. Each test opens
 * its session in an inner scope, so the destructor writes out the queued lines before the files
 * are read back. The tests check the daily file name and the switch at midnight, the line format
 * and escaping, the permissions, drop counting with a small queue, the one-session rule, appending
 * on restart, and the exact failure texts.
 */
#include "logging/start_logging.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <thread>
#include <vector>

#include "fs/faulty_file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex::logging {
namespace {

using namespace std::chrono;

// The two instants lie on either side of midnight UTC. Moving the clock from the first to the
// second inside one session must send later lines to the next day's file.
const TimePoint kBeforeMidnight = sys_days{2025y / March / 7} + 23h + 59min + 59s + 250ms;
const TimePoint kAfterMidnight = sys_days{2025y / March / 8} + 500ms;

// Keeps only the permission bits (mask 07777), so the result compares directly with 0700 or 0600.
// A failed stat gives 0, which matches neither mode.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class StartLogging : public ::testing::Test {
 protected:
  // Points the session at the fixture's own clock and memory log, so tests can move time and read
  // entries back.
  LoggingOptions options() {
    LoggingOptions o;
    o.clock = &clock_;
    o.memory = &memory_;
    o.filter = LogFilter::default_filter();
    return o;
  }
  testing::TempDir dir_;
  // Several levels below the temporary directory, so init_logging must create the parent
  // directories too.
  std::filesystem::path logs_ = dir_ / "state/ordanex/logs";
  FixedClock clock_{kBeforeMidnight};
  MemoryLog memory_;
};

TEST_F(StartLogging, PassingEventsReachTheDailyFileAndTheMemoryLog) {
  {
    auto session = init_logging(logs_, options());
    ASSERT_TRUE(session.has_value()) << session.error();
    // The value holds a backslash and quotes. The file line quotes the value and escapes both,
    // while the memory log keeps the raw text, as the checks below expect.
    log::debug("quorvane_lib::executor", "moved", {log::field("path", R"(C:\x "y")"), log::field("n", 2)});
    log::debug("hyper::client", "below the filter");
    // Moving the fixed clock past midnight in the same session sends the next line to the
    // 2025-03-08 file.
    clock_.set(kAfterMidnight);
    log::warn("quorvane_lib::features::watch", "watch stopped");
  }  // the session ends: queued lines are written out

  EXPECT_EQ(dir_.read("state/ordanex/logs/quorvane.log.2025-03-07"),
            "2025-03-07T23:59:59.250000Z DEBUG main quorvane_lib::executor: moved "
            R"(path="C:\\x \"y\"" n=2)"
            "\n");
  EXPECT_EQ(dir_.read("state/ordanex/logs/quorvane.log.2025-03-08"),
            "2025-03-08T00:00:00.500000Z  WARN main quorvane_lib::features::watch: watch stopped\n");

  // Only the two lines that passed the filter reach the memory log, in the order they were logged.
  const auto entries = memory_.select("TRACE", 100, 0);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].fields, R"(path=C:\x "y" n=2)");
  EXPECT_EQ(entries[1].message, "watch stopped");

  EXPECT_EQ(mode_of(logs_), 0700u);
  EXPECT_EQ(mode_of(logs_ / "quorvane.log.2025-03-07"), 0600u);
}

TEST_F(StartLogging, EveryLineFromManyThreadsIsWrittenOrCountedAsDropped) {
  constexpr int kThreads = 4, kEach = 2000;
  std::uint64_t dropped = 0;
  {
    LoggingOptions o = options();
    // A 64-line queue against 8000 lines from four threads makes drops likely. The check holds
    // whether or not any happen, because written lines plus dropped lines must equal the total.
    o.queue_capacity = 64;
    auto session = init_logging(logs_, std::move(o));
    ASSERT_TRUE(session.has_value());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([] {
        for (int i = 0; i < kEach; ++i) log::info("quorvane_lib::test", "tick", {log::field("i", i)});
      });
    for (auto& thread : threads) thread.join();
    dropped = (*session)->dropped_lines();
  }
  const std::string text = dir_.read("state/ordanex/logs/quorvane.log.2025-03-07");
  // Each written line ends in exactly one newline, so counting newlines counts lines: written plus
  // dropped must be 4 × 2000 = 8000.
  EXPECT_EQ(static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) + dropped, kThreads * kEach);

  // Asks for 5000 of the 8000 logged lines and must get all 5000 with distinct ids. Lines dropped
  // from the file queue are therefore still in the memory log, and no id exceeds the number of
  // lines logged.
  const auto entries = memory_.select("TRACE", 5000, 0);
  ASSERT_EQ(entries.size(), 5000u);  // a dropped file line still reaches the memory log
  std::set<std::uint64_t> ids;
  for (const auto& e : entries) ids.insert(e.id);
  EXPECT_EQ(ids.size(), 5000u);
  EXPECT_LE(*ids.rbegin(), static_cast<std::uint64_t>(kThreads * kEach));
}

TEST_F(StartLogging, OneSessionAtATimeAndARestartAppends) {
  {
    auto first = init_logging(logs_, options());
    ASSERT_TRUE(first.has_value());
    // A second init while the first session lives must fail with the facility error. The first
    // pipeline stays installed, since "first run" still reaches the file.
    auto second = init_logging(logs_, options());
    ASSERT_FALSE(second.has_value());
    EXPECT_TRUE(second.error().starts_with("initialising the logging facility failed: ")) << second.error();
    log::info("quorvane", "first run");
  }
  {
    // After the first session ends, a new one reopens the same day's file and appends, so "second
    // run" follows "first run".
    auto again = init_logging(logs_, options());
    ASSERT_TRUE(again.has_value());
    log::info("quorvane", "second run");
  }
  const std::string text = dir_.read("state/ordanex/logs/quorvane.log.2025-03-07");
  EXPECT_NE(text.find("first run\n"), std::string::npos);
  EXPECT_GT(text.find("second run\n"), text.find("first run\n"));
}

TEST_F(StartLogging, AFailureInstallsNothingAndSaysWhy) {
  // A regular file where a directory is needed makes creating "state/file/logs" fail with ENOTDIR.
  dir_.write("state/file", "");
  // Fails every open with ENOSPC: creating the directory succeeds, but opening the day's file does
  // not.
  FaultyFileSystem no_space;
  no_space.fail_matching(
      FsOp::kOpen, [](const std::filesystem::path&) { return true; }, ENOSPC);
  struct Case {
    const char* name;
    std::filesystem::path logs;
    FileSystem* fs;
    std::string error;
  };
  const Case kCases[] = {
      {"a file stands in the way", dir_ / "state/file/logs", nullptr,
       "failed to create logs directory: Not a directory (os error 20)"},
      {"the day's file cannot be opened", logs_, &no_space,
       "failed to open log file " + (logs_ / "quorvane.log.2025-03-07").string() +
           ": No space left on device (os error 28)"},
  };
  for (const auto& c : kCases) {
    LoggingOptions o = options();
    o.fs = c.fs;
    auto session = init_logging(c.logs, std::move(o));
    ASSERT_FALSE(session.has_value()) << c.name;
    EXPECT_EQ(session.error(), c.error) << c.name;
    // After each failure a logged line must reach nothing, which shows that no pipeline was
    // installed.
    log::error("quorvane", "nobody listens");
    EXPECT_TRUE(memory_.select("TRACE", 100, 0).empty()) << c.name;
  }

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(start_logging(dir_ / "state/file/logs", options()), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[quorvane] failed to initialize logging: failed to create logs directory: Not a directory (os error "
            "20)\n");
  EXPECT_TRUE(init_logging(logs_, options()).has_value());  // the failures left the slot free
}

}  // namespace
}  // namespace ordanex::logging
