/*
 * Checks session_label on one case per branch. Hour 00 becomes 12 AM and hour 12 becomes 12 PM. A
 * year below 1000 is zero-padded to four digits. Text with no date, and a date with month 13, are
 * both given as written after the kind. SCOPED_TRACE names the failing case.
 */
#include "storage/session_label.hpp"

#include <gtest/gtest.h>

namespace ordanex {
namespace {

TEST(SessionLabel, NamesTheRunAsHistoryShowsIt) {
  struct Case {
    const char* name;
    const char* created_at;
    FileOperation operation;
    const char* label;
  };
  const Case kCases[] = {
      {"an evening move", "2026-12-15T20:40:12.345+01:00", FileOperation::kMove, "move of 12/15/2026, 08:40 PM"},
      {"a copy just after midnight", "2027-01-02T00:05:00-05:00", FileOperation::kCopy, "copy of 01/02/2027, 12:05 AM"},
      {"noon", "2026-06-30T12:00:59+00:00", FileOperation::kMove, "move of 06/30/2026, 12:00 PM"},
      {"a year below 1000", "0999-03-04T09:07:00+00:00", FileOperation::kMove, "move of 03/04/0999, 09:07 AM"},
      {"a time that is no date", "yesterday", FileOperation::kMove, "move of yesterday"},
      {"a month out of range", "2026-13-01T10:00:00+00:00", FileOperation::kCopy, "copy of 2026-13-01T10:00:00+00:00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SessionMeta session;
    // The id plays no part in the label; only created_at and operation do.
    session.id = "c8a4ee7d-0000-4000-8000-000000000000";
    session.created_at = c.created_at;
    session.operation = c.operation;
    EXPECT_EQ(session_label(session), c.label);
  }
}

}  // namespace
}  // namespace ordanex
