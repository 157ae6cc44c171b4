#pragma once
// How a recorded run is named to the user: as its row in History reads.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fs/file_system.hpp"
#include "storage/session_journal.hpp"

namespace ordanex {

// "move of 12/15/2026, 08:40 PM · 1,204 files" or "copy of …": the run's
// kind, the date and time History's row shows for it (month/day/year and a
// 12-hour clock, in the process's time zone as the page shows it) and its
// file count with United States grouping. A time that is not RFC 3339 is
// given as written. Pure but for the time zone.
std::string session_label(const SessionMeta& session);

// session_label, and where other rows of `history` (the History list,
// newest first) read the same, what tells `session`'s row apart, in the
// order the row shows it: its size ("· 3.4 MB"), then its destination
// ("· /home/u/Downloads"), then, where even those match, its place among
// those rows ("· 2nd of 2 such rows from the top"). Pure but for the time
// zone.
std::string session_label(const SessionMeta& session, const std::vector<SessionMeta>& history);

// Names the sessions of `sessions_dir` as session_label does with the
// History list, read at the first name asked for. Not thread-safe; one undo
// uses it.
class SessionNames {
 public:
  SessionNames(std::filesystem::path sessions_dir, FileSystem& fs) : sessions_dir_(std::move(sessions_dir)), fs_(fs) {}
  std::string operator()(const SessionMeta& session);

 private:
  std::filesystem::path sessions_dir_;
  FileSystem& fs_;
  std::optional<std::vector<SessionMeta>> history_;
};

}  // namespace ordanex
