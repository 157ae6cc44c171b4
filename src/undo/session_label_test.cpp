#include "undo/session_label.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/time_zone.hpp"

namespace ordanex {
namespace {

// The page shows a run's time in the zone it runs in, whatever offset the
// record was written with.
class SessionLabel : public ::testing::Test {
 private:
  testing::ZoneGuard zone_{testing::kCentralEurope};
};

SessionMeta row(std::string id, std::string created_at, std::uint64_t files, std::uint64_t bytes = 100,
                std::string output_root = "/home/u/Downloads/Organized",
                FileOperation operation = FileOperation::kMove) {
  SessionMeta meta;
  meta.id = std::move(id);
  meta.created_at = std::move(created_at);
  meta.file_count = files;
  meta.total_bytes = bytes;
  meta.output_root = std::move(output_root);
  meta.operation = operation;
  return meta;
}

TEST_F(SessionLabel, NamesTheRunAsItsHistoryRowReads) {
  struct Case {
    const char* name;
    const char* created_at;
    FileOperation operation;
    std::uint64_t files;
    const char* label;
  };
  const Case kCases[] = {
      {"an evening move", "2026-12-15T20:40:12.345+01:00", FileOperation::kMove, 239,
       "move of 12/15/2026, 08:40 PM · 239 files"},
      {"written in another offset, shown in the zone", "2027-01-02T00:05:00-05:00", FileOperation::kCopy, 1,
       "copy of 01/02/2027, 06:05 AM · 1 file"},
      {"summer time", "2026-06-30T10:00:59+00:00", FileOperation::kMove, 1204,
       "move of 06/30/2026, 12:00 PM · 1,204 files"},
      {"just after midnight", "2026-03-04T23:07:00Z", FileOperation::kMove, 0,
       "move of 03/05/2026, 12:07 AM · 0 files"},
      {"a time that is no date", "yesterday", FileOperation::kMove, 1234567, "move of yesterday · 1,234,567 files"},
      {"a month out of range", "2026-13-01T10:00:00+00:00", FileOperation::kCopy, 2,
       "copy of 2026-13-01T10:00:00+00:00 · 2 files"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session_label(row("a", c.created_at, c.files, 100, "/o", c.operation)), c.label);
  }
}

// Rows of History that read the same (kind, minute and file count) are told
// apart by what the row shows next: its size, its destination, and where
// even those match, its place among them, counted from the top as History
// lists them (newest first).
TEST_F(SessionLabel, TellsApartRowsThatReadAlike) {
  const std::vector<SessionMeta> history = {
      row("deorganize", "2026-12-16T07:25:40+01:00", 239, 2'000'000, "/home/u/Downloads"),
      row("organize", "2026-12-16T07:25:10+01:00", 238, 1'900'000),
      row("copy", "2026-12-16T07:25:05+01:00", 238, 1'900'000, "/home/u/Downloads/Organized", FileOperation::kCopy),
      row("bigger", "2026-12-16T07:25:04+01:00", 3, 5'000),
      row("elsewhere", "2026-12-16T07:25:03+01:00", 3, 100, "/home/u/Pictures/Organized"),
      row("twin-a", "2026-12-16T07:25:02+01:00", 3, 100),
      row("twin-b", "2026-12-16T07:25:01+01:00", 3, 100),
      row("next-minute", "2026-12-16T07:26:00+01:00", 3, 100),
  };
  struct Case {
    std::size_t index;
    const char* label;
  };
  const Case kCases[] = {
      {0, "move of 12/16/2026, 07:25 AM · 239 files"},
      {1, "move of 12/16/2026, 07:25 AM · 238 files"},
      {2, "copy of 12/16/2026, 07:25 AM · 238 files"},
      {3, "move of 12/16/2026, 07:25 AM · 3 files · 4.9 KB"},
      {4, "move of 12/16/2026, 07:25 AM · 3 files · 100 B · /home/u/Pictures/Organized"},
      {5,
       "move of 12/16/2026, 07:25 AM · 3 files · 100 B · /home/u/Downloads/Organized · 1st of 2 such rows from the "
       "top"},
      {6,
       "move of 12/16/2026, 07:25 AM · 3 files · 100 B · /home/u/Downloads/Organized · 2nd of 2 such rows from the "
       "top"},
      {7, "move of 12/16/2026, 07:26 AM · 3 files"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(history[c.index].id);
    EXPECT_EQ(session_label(history[c.index], history), c.label);
  }
  // A run no longer listed is named by what it shows.
  EXPECT_EQ(session_label(row("gone", "2026-12-16T07:25:00+01:00", 3, 100), history),
            "move of 12/16/2026, 07:25 AM · 3 files · 100 B · /home/u/Downloads/Organized");
}

}  // namespace
}  // namespace ordanex
