#pragma once
// Finding where recorded files went: a text search over every stored session
// journal.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_system.hpp"

namespace ordanex {

// One journal entry whose source or destination path holds the query.
struct HistoryHit {
  std::string session_id;
  std::string session_created_at;
  std::string source_path;       // as stored
  std::string destination_path;  // as stored
  bool reverted = false;         // the session has been undone, or this file of it brought back
  std::string file_name;         // last component of source_path; "file" when it has none

  bool operator==(const HistoryHit&) const = default;
};

inline constexpr std::uint64_t kDefaultHistoryLimit = 50;
inline constexpr std::uint64_t kMaxHistoryLimit = 500;

// The limit actually used: none gives 50, 0 gives 1, above 500 gives 500.
// Pure.
std::uint64_t effective_history_limit(std::optional<std::uint64_t> limit);

// The last component of a stored path (trailing "/" ignored), or "file" for
// a path without one ("/", "", a path ending in ".."). Pure.
std::string history_file_name(std::string_view path);

// Searches the journals in `sessions_dir` for entries whose source or
// destination path contains `query`. The query is trimmed (Unicode white
// space) and both sides are compared fully lower-cased, as plain text: no
// pattern syntax of any kind. A blank query gives an empty list without
// reading anything. Sessions are taken newest first (list_session_metas),
// entries in journal order, one hit per entry; the list stops at the
// effective limit. A journal that cannot be read, or whose file is larger
// than kMaxJournalFileBytes, is skipped (WARN
// "skipping unreadable session" {path}). Never fails.
// The parsed journals are kept in memory between calls, each with the
// identity of its file (device, inode, size, modification time): a journal
// is read again only when its file changed (a save replaces the file, so it
// always does). Journals not yet kept are read and parsed on several
// threads; the answer never depends on how many. Thread-safe (calls take
// turns); reads only, and may run beside a long operation.
std::vector<HistoryHit> search_file_history(const std::filesystem::path& sessions_dir, std::string_view query,
                                            std::optional<std::uint64_t> limit, FileSystem& fs = real_file_system());

// The reply: a compact JSON array of hits, keys in the order sessionId,
// sessionCreatedAt, sourcePath, destinationPath, reverted, fileName. Pure.
std::string history_hits_json(const std::vector<HistoryHit>& hits);

}  // namespace ordanex
