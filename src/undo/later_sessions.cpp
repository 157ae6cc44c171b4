#include "undo/later_sessions.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/time.hpp"
#include "fs/real_location.hpp"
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

LaterSessions::LaterSessions(std::filesystem::path sessions_dir, SessionMeta session, FileSystem& fs)
    : sessions_dir_(std::move(sessions_dir)), session_(std::move(session)), fs_(fs) {}

void LaterSessions::load() {
  loaded_ = true;
  std::vector<SessionJournal> later = load_session_journals_where(
      sessions_dir_,
      [this](const SessionMeta& meta) { return meta.id != session_.id && !created_before(meta, session_); }, fs_);
  std::stable_sort(later.begin(), later.end(),
                   [](const SessionJournal& a, const SessionJournal& b) { return created_before(a.meta, b.meta); });
  std::size_t kept = 0;
  for (SessionJournal& journal : later) {
    // An earlier undo already put these back: their moves hold nothing now.
    std::erase_if(journal.entries, [](const JournalEntry& entry) { return entry.undone.has_value(); });
    kept += journal.entries.size();
    sessions_.push_back(std::move(journal.meta));
    entries_.push_back(std::move(journal.entries));
  }
  // Keyed by views into entries_, which no longer changes.
  left_.reserve(kept);
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    if (!created_before(session_, sessions_[index])) continue;
    const bool reverted = sessions_[index].reverted;
    for (const JournalEntry& entry : entries_[index]) {
      if (auto inode = left_inode(entry)) {
        left_.emplace(*inode, Left{index, &entry});
      } else if (!reverted) {
        unknown_claims_.insert_or_assign(entry.destination_path, index);
      }
    }
  }
}

void LaterSessions::index_known_claims() {
  if (known_claims_indexed_) return;
  known_claims_indexed_ = true;
  known_claims_.reserve(left_.size());
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    if (!created_before(session_, sessions_[index]) || sessions_[index].reverted) continue;
    for (const JournalEntry& entry : entries_[index]) {
      if (left_inode(entry)) known_claims_.insert_or_assign(entry.destination_path, index);
    }
  }
}

void LaterSessions::index_moves() {
  if (!loaded_) load();
  if (moves_indexed_) return;
  moves_indexed_ = true;
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    if (sessions_[index].reverted) continue;
    for (const JournalEntry& entry : entries_[index]) {
      if (entry.backup_path) set_aside_.emplace(entry.destination_path, Move{index, *entry.backup_path});
      if (entry.kind != TransferKind::kCopy) moves_.emplace(entry.source_path, Move{index, entry.destination_path});
    }
  }
}

bool LaterSessions::same_place(const std::string& destination, const JournalEntry& entry) {
  if (destination == entry.destination_path) return true;
  // The folders compared where they really lead, the names as they are: a
  // link at the place itself is the file, not a way to it.
  const auto place = [this](const std::filesystem::path& path) {
    return std::pair(real_location(path.parent_path(), fs_), path.filename());
  };
  const std::filesystem::path theirs(destination);
  const std::filesystem::path ours(entry.destination_path);
  if (!theirs.is_absolute() || !ours.is_absolute()) return false;
  return place(theirs) == place(ours);
}

std::optional<SessionMeta> LaterSessions::session_claiming(const JournalEntry& entry,
                                                           const std::optional<struct stat>& here) {
  if (!loaded_) load();
  if (here) {
    const auto inode = static_cast<std::uint64_t>(here->st_ino);
    std::optional<std::size_t> owner;
    const auto [begin, end] = left_.equal_range(inode);
    for (auto left = begin; left != end; ++left) {
      if (owner && left->second.session <= *owner) continue;
      if (same_place(left->second.entry->destination_path, entry)) owner = left->second.session;
    }
    if (owner) return sessions_[*owner];
  }
  std::optional<std::size_t> claimer;
  if (const auto claim = unknown_claims_.find(entry.destination_path); claim != unknown_claims_.end()) {
    claimer = claim->second;
  }
  // A later session whose journal knows its file, not standing there (the
  // look above), claims the place only while what stands there is not this
  // entry's own file: the user may have put that back.
  const auto own = left_inode(entry);
  if (!here || !own || *own != static_cast<std::uint64_t>(here->st_ino)) {
    index_known_claims();
    if (const auto claim = known_claims_.find(entry.destination_path); claim != known_claims_.end()) {
      claimer = std::max(claimer.value_or(0), claim->second);
    }
  }
  if (!claimer) return std::nullopt;
  return sessions_[*claimer];
}

std::vector<const LaterSessions::Move*> LaterSessions::moves_after(const std::multimap<std::string_view, Move>& moves,
                                                                   std::string_view path,
                                                                   std::optional<std::size_t> after) {
  std::vector<const Move*> found;
  const auto [begin, end] = moves.equal_range(path);
  for (auto move = begin; move != end; ++move) {
    if (!after || move->second.session > *after) found.push_back(&move->second);
  }
  std::stable_sort(found.begin(), found.end(), [](const Move* a, const Move* b) { return a->session < b->session; });
  return found;
}

std::optional<SessionMeta> LaterSessions::follow(std::vector<const Move*> starts) {
  // Depth first from the back of `pending`, where the newest move of each
  // step lies. Each step goes to a later session and each move is looked at
  // once (where it leads does not depend on the way to it), so this ends
  // within the number of moves.
  std::vector<const Move*> pending = std::move(starts);
  std::set<const Move*> seen;
  while (!pending.empty()) {
    const Move* move = pending.back();
    pending.pop_back();
    if (!seen.insert(move).second) continue;
    const std::filesystem::path there(move->destination);
    if (there.is_absolute() && fs_.lstat(there)) return sessions_[move->session];
    const std::vector<const Move*> next = moves_after(moves_, move->destination, move->session);
    pending.insert(pending.end(), next.begin(), next.end());
  }
  return std::nullopt;
}

std::optional<SessionMeta> LaterSessions::session_holding(const std::filesystem::path& path) {
  index_moves();
  return follow(moves_after(moves_, path.native(), std::nullopt));
}

std::optional<SessionMeta> LaterSessions::session_replacing(const std::filesystem::path& path) {
  index_moves();
  return follow(moves_after(set_aside_, path.native(), std::nullopt));
}

}  // namespace ordanex
