/*
 * Answers which later session holds a file that a given session left somewhere, by reading the
 * later sessions' journals. The first query loads once: later, unreverted sessions are kept oldest
 * first, and each journal's non-copy moves are indexed by source path and its backups by the path
 * they set aside. Both queries pick the oldest later move away from the path. `follow` then walks
 * onward until it reaches a destination that exists.
 */
#include "undo/later_moves.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "base/time.hpp"
#include "storage/session_files.hpp"

namespace ordanex {
namespace {

// Creation times as instants (their offsets may differ, a summer time
// between them); a text that does not parse is compared byte for byte,
// as the session list sorts.
bool created_before(const SessionMeta& a, const SessionMeta& b) {
  const auto at = parse_rfc3339(a.created_at);
  const auto bt = parse_rfc3339(b.created_at);
  if (at && bt) return *at < *bt;
  return a.created_at < b.created_at;
}

}  // namespace

LaterMoves::LaterMoves(std::filesystem::path sessions_dir, SessionMeta session, FileSystem& fs)
    : sessions_dir_(std::move(sessions_dir)), session_(std::move(session)), fs_(fs) {}

void LaterMoves::load() {
  loaded_ = true;
  for (SessionMeta& meta : list_session_metas(sessions_dir_, fs_)) {
    // Skips reverted sessions, the session itself and earlier ones; a session with an equal
    // creation time is kept.
    if (meta.reverted || meta.id == session_.id || created_before(meta, session_)) continue;
    sessions_.push_back(std::move(meta));
  }
  // Must run before journals are read, because each Move stores an index into this order; the
  // stable sort keeps the listing's order for ties.
  std::stable_sort(sessions_.begin(), sessions_.end(), created_before);
  for (std::size_t index = 0; index < sessions_.size(); ++index) {
    auto journal = load_session_journal(sessions_dir_, sessions_[index].id, fs_);
    // An unreadable journal contributes no moves.
    if (!journal) continue;
    for (JournalEntry& entry : journal->entries) {
      // Recorded before the copy check, so a copy with a backup still counts as a set-aside.
      if (entry.backup_path) set_aside_.emplace(entry.destination_path, Move{index, *entry.backup_path});
      if (entry.kind == TransferKind::kCopy) continue;
      moves_.emplace(std::move(entry.source_path), Move{index, std::move(entry.destination_path)});
    }
  }
}

const LaterMoves::Move* LaterMoves::first_after(const std::multimap<std::string, Move>& moves, const std::string& path,
                                                std::optional<std::size_t> after) {
  const Move* first = nullptr;
  const auto [begin, end] = moves.equal_range(path);
  for (auto move = begin; move != end; ++move) {
    // Example: moves from "/a" in sessions 1 and 3 with after=1 give session 3; with no `after`,
    // session 1.
    if (after && move->second.session <= *after) continue;
    if (first == nullptr || move->second.session < first->session) first = &move->second;
  }
  return first;
}

std::optional<SessionMeta> LaterMoves::follow(std::size_t holder, std::string at) {
  // Each step goes to a later session, so the chain ends.
  while (true) {
    const std::filesystem::path there(at);
    // A relative destination never ends the chain.
    if (there.is_absolute() && fs_.lstat(there)) return sessions_[holder];
    // Each step needs a strictly larger session index, so the loop runs at most sessions_.size()
    // times.
    const Move* next = first_after(moves_, at, holder);
    if (next == nullptr) return std::nullopt;
    holder = next->session;
    at = next->destination;
  }
}

std::optional<SessionMeta> LaterMoves::session_holding(const std::filesystem::path& path) {
  if (!loaded_) load();
  const Move* first = first_after(moves_, path.string(), std::nullopt);
  if (first == nullptr) return std::nullopt;
  return follow(first->session, first->destination);
}

std::optional<SessionMeta> LaterMoves::session_replacing(const std::filesystem::path& path) {
  if (!loaded_) load();
  const Move* first = first_after(set_aside_, path.string(), std::nullopt);
  if (first == nullptr) return std::nullopt;
  return follow(first->session, first->destination);
}

}  // namespace ordanex
