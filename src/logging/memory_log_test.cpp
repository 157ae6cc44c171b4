/*
 * Checks MemoryLog's capacity and the way ids keep counting, the contents and JSON of an entry
 * under a fixed time zone, and alerting through a sender that reads from and logs to the same log
 * while it is being called.
 */
#include "logging/memory_log.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <vector>

namespace ordanex::logging {
namespace {

using namespace std::chrono;
using log::Level;

const TimePoint kTime = sys_days{2025y / March / 7} + 13h + 3min + 27s + 512904us;

// Fixes the target and the time, so each test varies only level, message and fields.
void record(MemoryLog& log, Level level, std::string_view message = "m", std::vector<log::Field> fields = {}) {
  log.record(level, "quorvane_lib::test", message, fields, kTime);
}

std::vector<std::uint64_t> ids(const std::vector<LogEntry>& entries) {
  std::vector<std::uint64_t> out;
  for (const auto& e : entries) out.push_back(e.id);
  return out;
}

TEST(MemoryLog, KeepsTheNewest5000AndIdsKeepCountingAcrossClear) {
  MemoryLog log;
  // 5001 records push out id 1, leaving ids 2 to 5001.
  for (int i = 0; i < 5001; ++i) record(log, Level::kInfo);
  const auto all = log.select("TRACE", 100000, 0);
  ASSERT_EQ(all.size(), 5000u);
  EXPECT_EQ(all.front().id, 2u);
  EXPECT_EQ(all.back().id, 5001u);

  log.clear();
  EXPECT_TRUE(log.select("TRACE", 100, 0).empty());
  record(log, Level::kInfo);
  // After clear, the next id is 5002, so asking after 5001 returns only it.
  EXPECT_EQ(ids(log.select("TRACE", 100, 5001)), (std::vector<std::uint64_t>{5002}));
}

class MemoryLogEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "IST-5:30", 1);  // five and a half hours east of UTC, no tz data needed
    tzset();
  }
  // Restores the process time zone so later tests see local time unchanged.
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

TEST_F(MemoryLogEntry, AnEntryHoldsPlainFieldsAndTheLocalTimeOfDay) {
  MemoryLog log;
  record(log, Level::kWarn, "moved", {log::field("path", R"(C:\a "b")"), log::field("n", 3), log::field("ok", false)});
  record(log, Level::kInfo, "only a message");
  record(log, Level::kError, "", {log::field("code", "IO_ERROR")});

  const auto entries = log.select("TRACE", 10, 0);
  ASSERT_EQ(entries.size(), 3u);
  // 13:03:27.512904 UTC plus 5:30 gives 18:33:27; the fraction is cut to milliseconds, so .512904
  // becomes .512, not .513.
  EXPECT_EQ(entries[0], (LogEntry{1, "18:33:27.512", "WARN", "quorvane_lib::test", "moved",
                                  std::string(R"(path=C:\a "b" n=3 ok=false)")}));
  EXPECT_EQ(entries[1].fields, std::nullopt);
  EXPECT_EQ(entries[2].message, "");
  EXPECT_EQ(log_entry_json(entries[0]),
            R"({"id":1,"timestamp":"18:33:27.512","level":"WARN","target":"quorvane_lib::test","message":"moved",)"
            R"("fields":"path=C:\\a \"b\" n=3 ok=false"})");
  // Absent fields are written as null, not as an empty string.
  EXPECT_EQ(log_entry_json(entries[1]),
            R"({"id":2,"timestamp":"18:33:27.512","level":"INFO","target":"quorvane_lib::test",)"
            R"("message":"only a message","fields":null})");
}

// Records what it is sent; looks into the log while sending, which would
// deadlock if the log still held its lock, and logs itself once.
class RecordingSender final : public AlertSender {
 public:
  explicit RecordingSender(MemoryLog& log) : log_(log) {}
  // Calls select and record from inside the call; either would block if record still held the
  // entry lock.
  void send_alert(const LogEntry& entry) noexcept override {
    sent.push_back(entry);
    visible_while_sending.push_back(log_.select("TRACE", 5000, 0).size());
    log_.record(Level::kError, "shell", "alert failed", {}, kTime);
  }
  std::vector<LogEntry> sent;
  std::vector<std::size_t> visible_while_sending;

 private:
  MemoryLog& log_;
};

TEST(MemoryLog, AlertsOnlyWarnAndErrorOnceASenderIsSet) {
  MemoryLog log;
  // Stored as id 1 and never alerted, because no sender is set yet.
  record(log, Level::kWarn, "before the sender");
  auto sender = std::make_shared<RecordingSender>(log);
  log.set_alert_sender(sender);
  // TRACE 2, DEBUG 3 and INFO 4 are not alerted. WARN 5 is alerted with 5 entries visible, and the
  // sender logs id 6. ERROR 7 is alerted with 7 visible, and the sender logs id 8.
  for (Level level : {Level::kTrace, Level::kDebug, Level::kInfo, Level::kWarn, Level::kError})
    record(log, level, log::level_name(level));

  ASSERT_EQ(sender->sent.size(), 2u);
  EXPECT_EQ(sender->sent[0].message, "WARN");
  EXPECT_EQ(sender->sent[1].message, "ERROR");
  EXPECT_EQ(sender->sent[1].id, 7u);  // id 6 went to the sender's own entry
  // The alerted entry is already stored; the sender's own ERROR is stored, not alerted.
  EXPECT_EQ(sender->visible_while_sending, (std::vector<std::size_t>{5, 7}));
  // The ERROR entries are ids 6, 7 and 8.
  EXPECT_EQ(log.select("ERROR", 100, 0).size(), 3u);
}

}  // namespace
}  // namespace ordanex::logging
