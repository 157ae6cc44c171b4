/*
 * Fills a fresh MemoryLog with eight entries of known levels, ids 1 to 8, for each test. A table
 * of cases checks how select filters by id, level name and limit. The other tests check that
 * get_logs_reply frames those entries as a JSON array and that clear_logs_reply empties the log.
 */
#include "logging/log_commands.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ordanex::logging {
namespace {

using log::Level;

// Ids 1 to 8 with these levels.
class LogCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // By id: 1 TRACE, 2 DEBUG, 3 INFO, 4 WARN, 5 ERROR, 6 INFO, 7 WARN, 8 DEBUG.
    for (Level level : {Level::kTrace, Level::kDebug, Level::kInfo, Level::kWarn, Level::kError, Level::kInfo,
                        Level::kWarn, Level::kDebug})
      log_.record(level, "t", "m", {}, TimePoint{});
  }
  MemoryLog log_;
};

std::vector<std::uint64_t> ids(const std::vector<LogEntry>& entries) {
  std::vector<std::uint64_t> out;
  for (const auto& e : entries) out.push_back(e.id);
  return out;
}

TEST_F(LogCommands, SelectsByIdLevelAndLimit) {
  struct Case {
    const char* min_level;
    std::uint64_t limit;
    std::uint64_t after_id;
    std::vector<std::uint64_t> ids;
  };
  // Worked case "debug", limit 2: ids 2 to 8 qualify, the newest two are 7 and 8, and they are
  // returned as 7, 8. Case "INFO", limit 1, after 6: id 7 is WARN and id 8 is DEBUG, so only 7
  // qualifies.
  const Case kCases[] = {
      {"TRACE", 100, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"warn", 100, 0, {4, 5, 7}},
      {"eRRoR", 100, 0, {5}},
      {"verbose", 100, 0, {3, 4, 5, 6, 7}},  // an unknown name counts as INFO
      {"debug", 2, 0, {7, 8}},               // the newest matches, oldest first
      {"TRACE", 0, 0, {8}},                  // a limit of 0 gives one entry
      {"WARN", 0, 0, {7}},
      {"TRACE", 100, 5, {6, 7, 8}},
      {"INFO", 1, 6, {7}},
      {"TRACE", 100, 8, {}},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(ids(log_.select(c.min_level, c.limit, c.after_id)), c.ids)
        << c.min_level << " limit " << c.limit << " after " << c.after_id;
}

TEST_F(LogCommands, RepliesAreAJsonArrayOfEntriesOldestFirst) {
  // Id 8 is the newest, so nothing lies after it.
  EXPECT_EQ(get_logs_reply(log_, "TRACE", 100, 8), "[]");
  const auto warn = log_.select("WARN", 100, 0);
  ASSERT_EQ(warn.size(), 3u);
  // The expected text reuses each entry's own JSON, so only the brackets, the commas and the order
  // are under test here.
  EXPECT_EQ(get_logs_reply(log_, "WARN", 100, 0),
            "[" + log_entry_json(warn[0]) + "," + log_entry_json(warn[1]) + "," + log_entry_json(warn[2]) + "]");
}

TEST_F(LogCommands, ClearEmptiesTheLogAndRepliesNull) {
  EXPECT_EQ(clear_logs_reply(log_), "null");
  // Once the log is cleared, even after_id 0 finds nothing.
  EXPECT_EQ(get_logs_reply(log_, "TRACE", 100, 0), "[]");
}

}  // namespace
}  // namespace ordanex::logging
