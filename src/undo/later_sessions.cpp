#include "undo/later_sessions.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/file_hash.hpp"
#include "base/time.hpp"
#include "fs/file_identity.hpp"
#include "fs/file_numbering.hpp"
#include "storage/session_files.hpp"

namespace ordanex {

bool created_before(const SessionMeta& a, const SessionMeta& b) {
  const auto at = parse_rfc3339(a.created_at);
  const auto bt = parse_rfc3339(b.created_at);
  if (at && bt) return *at < *bt;
  return a.created_at < b.created_at;
}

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
    // An undo that gave an overwrite's backup its place back marks the
    // entry first and renames after: while the backup stands (the rename was
    // cut short), the set-aside still counts.
    std::vector<JournalEntry> returned;
    for (const JournalEntry& entry : journal.entries) {
      if (entry.undone == UndoneState::kBackupReturned && entry.backup_path) returned.push_back(entry);
    }
    returned_.push_back(std::move(returned));
    // A move by copy and delete an undo brought back: its file stands at its
    // source again, under another inode. An older journal does not say what
    // such a move took. So does a copy whose original was gone: its undo
    // put it at its source in the original's stead.
    for (const JournalEntry& entry : journal.entries) {
      if (entry.undone != UndoneState::kRestored) continue;
      const bool copy_put_back = entry.kind == TransferKind::kCopy && entry.source_inode &&
                                 entry.restored_from == entry.destination_path;
      if ((entry.kind != TransferKind::kCopy && (entry.source_inode || entry.kind == TransferKind::kCopyDelete)) ||
          copy_put_back) {
        brought_back_.push_back({sessions_.size(), entry});
      }
    }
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
      // A move by copy and delete took one file and left another.
      if (entry.source_inode && entry.kind != TransferKind::kCopy) {
        taken_elsewhere_.emplace(*entry.source_inode, Left{index, &entry});
      }
      if (auto inode = left_inode(entry)) {
        left_.emplace(*inode, Left{index, &entry});
      } else if (!reverted) {
        unknown_claims_.insert_or_assign(place_of(entry.destination_path), index);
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
      // A copy's undo takes only the copy it knows: another file there is not its.
      if (entry.kind == TransferKind::kCopy && entry.copy_inode) continue;
      if (left_inode(entry)) known_claims_.insert_or_assign(place_of(entry.destination_path), index);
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

const std::string& LaterSessions::place_of(std::string_view path) { return places_.of(path); }

std::optional<SessionMeta> LaterSessions::session_claiming(const JournalEntry& entry,
                                                           const std::optional<EntryStatus>& here) {
  if (!loaded_) load();
  const bool own_file_here = here && is_left_file(entry, *here);
  if (here) {
    std::optional<std::size_t> owner;
    const auto consider = [&](const Left& later) {
      if (owner && later.session <= *owner) return;
      // Its undo is over: the file it could not move back is this entry's
      // own, where a birth time proves it, or where that session took it
      // from a place this entry's file was at. Otherwise the newest record
      // of a file put here tells whose it is: a freed inode number handed
      // to another file fakes the entry's own.
      if (sessions_[later.session].reverted && own_file_here &&
          ((here->born_ns && entry.destination_born_ns && later.entry->destination_born_ns) ||
           reached_by_chain(entry, later.entry->source_path))) {
        return;
      }
      if (place_of(later.entry->destination_path) == place_of(entry.destination_path)) owner = later.session;
    };
    if (!numbered_anew(entry.destination_path)) {
      const auto inode = static_cast<std::uint64_t>(here->info.st_ino);
      const auto [begin, end] = left_.equal_range(inode);
      for (auto left = begin; left != end; ++left) {
        if (holds(entry.destination_path, *here, reach_of(left->second.session, *left->second.entry, inode))) {
          consider(left->second);
        }
      }
    } else {
      // Numbers handed again there tell nothing: each later file put at the
      // place is asked by its size and time.
      index_arrivals();
      const auto [begin, end] = arrivals_.equal_range(place_of(entry.destination_path));
      for (auto arrival = begin; arrival != end; ++arrival) {
        const auto inode = left_inode(*arrival->second.entry);
        if (inode &&
            holds(entry.destination_path, *here, reach_of(arrival->second.session, *arrival->second.entry, *inode))) {
          consider(arrival->second);
        }
      }
    }
    if (owner) return sessions_[*owner];
  }
  std::optional<std::size_t> claimer;
  if (!unknown_claims_.empty()) {
    if (const auto claim = unknown_claims_.find(place_of(entry.destination_path)); claim != unknown_claims_.end()) {
      claimer = claim->second;
    }
  }
  // A later session whose journal knows its file, not standing there (the
  // look above), claims the place only while what stands there is not this
  // entry's own file: the user may have put that back.
  if (!own_file_here) {
    index_known_claims();
    if (!known_claims_.empty()) {
      if (const auto claim = known_claims_.find(place_of(entry.destination_path)); claim != known_claims_.end()) {
        claimer = std::max(claimer.value_or(0), claim->second);
      }
    }
  }
  if (!claimer) return std::nullopt;
  return sessions_[*claimer];
}

void LaterSessions::index_set_asides() {
  if (set_asides_indexed_) return;
  set_asides_indexed_ = true;
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    if (!created_before(session_, sessions_[index])) continue;
    for (const auto* entries : {&entries_[index], &returned_[index]}) {
      for (const JournalEntry& entry : *entries) {
        if (!entry.backup_path) continue;
        set_aside_by_name_.emplace(std::filesystem::path(entry.destination_path).filename().native(),
                                   Left{index, &entry});
      }
    }
  }
}

void LaterSessions::index_arrivals() {
  if (arrivals_indexed_) return;
  arrivals_indexed_ = true;
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    if (!created_before(session_, sessions_[index])) continue;
    for (const JournalEntry& entry : entries_[index]) {
      arrivals_.emplace(place_of(entry.destination_path), Left{index, &entry});
    }
  }
}

bool LaterSessions::put_there_since(std::string_view place, std::optional<std::size_t> after,
                                    std::optional<std::size_t> before,
                                    const std::unordered_set<const JournalEntry*>& chain) const {
  const auto [first, last] = arrivals_.equal_range(place);
  for (auto arrival = first; arrival != last; ++arrival) {
    const Left& later = arrival->second;
    if (after && later.session <= *after) continue;
    if (before && later.session >= *before) continue;
    if (!chain.contains(later.entry)) return true;
  }
  return false;
}

bool LaterSessions::numbered_anew(const std::string& path) {
  const std::filesystem::path spelled(path);
  if (!spelled.is_absolute()) return false;
  const auto [known, added] = anew_folders_.try_emplace(spelled.parent_path().native());
  if (added) known->second = numbers_files_anew(spelled, fs_);
  return known->second;
}

LaterSessions::Reach LaterSessions::reach_of(std::optional<std::size_t> session, const JournalEntry& by,
                                             std::uint64_t inode) {
  return Reach{session,
               inode,
               by.destination_born_ns,
               by.destination_size,
               by.destination_modified_ns,
               numbered_anew(by.destination_path),
               by.destination_digest};
}

bool LaterSessions::holds(const std::filesystem::path& at, const EntryStatus& there, const Reach& file) {
  const RecordedFile recorded{
      .inode = file.inode, .born_ns = file.born_ns, .size = file.size, .modified_ns = file.modified_ns};
  // Another file given the same size and time (a copy that kept the time,
  // an edit that set it back) holds other bytes.
  const auto same_bytes = [&] { return hash_file(at, /*full=*/true, fs_) == file.digest; };
  return is_recorded_file(there, recorded, file.anew ? Numbering::kAnew : Numbering::kStable,
                          file.digest ? std::function<bool()>(same_bytes) : nullptr);
}

bool LaterSessions::took(const JournalEntry& by, const Reach& from) {
  if (from.anew) {
    // A rename keeps the file's size and time, and a copy gives its own
    // the source's: what it left tells what it took.
    const bool digests_agree = !from.digest || !by.destination_digest || *from.digest == *by.destination_digest;
    return by.kind != TransferKind::kCopy && from.size && from.modified_ns && by.destination_size &&
           by.destination_modified_ns && *by.destination_size == *from.size &&
           *by.destination_modified_ns == *from.modified_ns && digests_agree;
  }
  const auto taken = taken_file(by);
  return taken && taken->inode == from.inode && births_agree(taken->born_ns, from.born_ns);
}

bool LaterSessions::is_left_file(const JournalEntry& entry, const EntryStatus& here) {
  if (!loaded_) load();
  const auto own = left_inode(entry);
  if (!own) return false;
  return holds(entry.destination_path, here, reach_of(std::nullopt, entry, *own));
}

bool LaterSessions::proves_left_file(const JournalEntry& entry, const EntryStatus& here) {
  if (!is_left_file(entry, here)) return false;
  return (here.born_ns && entry.destination_born_ns) || numbered_anew(entry.destination_path);
}

bool LaterSessions::returned_anew(const JournalEntry& entry, const EntryStatus& here) {
  if (!loaded_) load();
  const auto own = left_inode(entry);
  if (!own || brought_back_.empty()) return false;
  const Reach start = reach_of(std::nullopt, entry, *own);
  const std::string& place = place_of(entry.destination_path);
  for (const auto& [session, back] : brought_back_) {
    if (back.kind == TransferKind::kCopy || !created_before(session_, sessions_[session])) continue;
    if (place_of(back.source_path) != place || !took(back, start)) continue;
    // Something taken from there after that step's file came back is what stood there then.
    index_departures();
    const auto [begin, end] = departures_.equal_range(place);
    if (std::any_of(begin, end, [&](const auto& step) {
          return step.second.session > session && step.second.entry->kind != TransferKind::kCopy;
        })) {
      continue;
    }
    const RecordedFile carried{.size = back.destination_size, .modified_ns = back.destination_modified_ns};
    const auto same_bytes = [&] {
      return hash_file(entry.destination_path, /*full=*/true, fs_) == back.destination_digest;
    };
    if (is_recorded_file(here, carried, Numbering::kAnew,
                         back.destination_digest ? std::function<bool()>(same_bytes) : nullptr)) {
      return true;
    }
  }
  return false;
}

void LaterSessions::index_departures() {
  if (departures_indexed_) return;
  departures_indexed_ = true;
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    if (!created_before(session_, sessions_[index])) continue;
    for (const JournalEntry& entry : entries_[index]) {
      departures_.emplace(place_of(entry.source_path), Left{index, &entry});
    }
  }
}

LaterSessions::Chain LaterSessions::chain_of(const JournalEntry& entry, std::uint64_t own) {
  // The inodes the file had along the chain: a move by copy and delete (to
  // another file system) hands it a new one. Each pass follows the chain
  // from the start with the inodes found so far, until no new one turns up
  // (one pass more than the chain has such moves). On a disk that numbers
  // its files anew, the steps are those from the places the chain reached
  // there, whatever number they recorded.
  std::unordered_set<std::uint64_t> inodes{own};
  std::set<std::string_view> anew_places;
  const Reach start = reach_of(std::nullopt, entry, own);
  if (start.anew) anew_places.insert(place_of(entry.destination_path));
  while (true) {
    Chain chain;
    // The later steps that took a file with one of those inodes, oldest first.
    std::vector<Left> taking;
    std::unordered_set<const JournalEntry*> gathered;
    const auto gather = [&](const Left& left) {
      if (left.entry->kind == TransferKind::kCopy) return;  // a copy leaves the file where it was
      if (gathered.insert(left.entry).second) taking.push_back(left);
    };
    for (const std::uint64_t inode : inodes) {
      for (const auto* index : {&left_, &taken_elsewhere_}) {
        const auto [begin, end] = index->equal_range(inode);
        for (auto left = begin; left != end; ++left) {
          gather(left->second);
        }
      }
    }
    if (!anew_places.empty()) {
      index_departures();
      for (const std::string_view place : anew_places) {
        const auto [begin, end] = departures_.equal_range(place);
        for (auto left = begin; left != end; ++left) gather(left->second);
      }
    }
    std::sort(taking.begin(), taking.end(), [](const Left& a, const Left& b) {
      return a.session != b.session ? a.session < b.session : a.entry < b.entry;
    });
    // Only a file some later step took asks what was put where since.
    if (!taking.empty()) index_arrivals();
    // The places the file was put at: its destination, then those of the
    // later steps that carried it along, each with the session that put it
    // there (none: this one) and the file it is there. A place another
    // later entry put a file at since holds that file, not this one. Views
    // into places_, which keeps them.
    chain.reached.emplace(place_of(entry.destination_path), start);
    std::vector<std::pair<std::string_view, Reach>> places{{entry.destination_path, start}};
    bool grown = false;
    for (const Left& later : taking) {
      const auto from = chain.reached.find(place_of(later.entry->source_path));
      if (from == chain.reached.end()) continue;
      // It took the very file the chain had there.
      if (!took(*later.entry, from->second)) continue;
      if (put_there_since(from->first, from->second.session, later.session, chain.entries)) continue;
      const auto left = left_inode(*later.entry);
      if (!left) continue;
      const Reach reach = reach_of(later.session, *later.entry, *left);
      chain.links.push_back({later.session, later.entry, later.entry->destination_path, false, reach});
      chain.entries.insert(later.entry);
      places.emplace_back(later.entry->destination_path, reach);
      const std::string& there = place_of(later.entry->destination_path);
      chain.reached.insert_or_assign(there, reach);
      if (inodes.insert(*left).second) grown = true;
      if (reach.anew && anew_places.insert(there).second) grown = true;
    }
    if (grown) continue;
    // The overwrites that set the file aside at one of those places (a
    // rename beside it: the file keeps its inode).
    index_set_asides();
    for (const auto& [place, reach] : places) {
      const auto [first, last] = set_aside_by_name_.equal_range(std::filesystem::path(place).filename().native());
      for (auto over = first; over != last; ++over) {
        const JournalEntry& later = *over->second.entry;
        if (place_of(later.destination_path) != place_of(place)) continue;
        chain.links.push_back({over->second.session, &later, *later.backup_path, true, reach});
        chain.entries.insert(&later);
      }
    }
    return chain;
  }
}

std::optional<LaterSessions::StepFrom> LaterSessions::step_from_places(const JournalEntry& entry,
                                                                       bool destination_empty) {
  if (!loaded_) load();
  std::vector<std::string> places{place_of(entry.destination_path)};
  // The steps that carried its very file on tell where it went (whereabouts).
  std::unordered_set<const JournalEntry*> carried;
  if (const auto own = left_inode(entry)) {
    Chain chain = chain_of(entry, *own);
    for (const auto& [place, reach] : chain.reached) places.emplace_back(place);
    carried = std::move(chain.entries);
  }
  index_departures();
  const Left* newest = nullptr;
  for (const std::string& place : places) {
    const auto [begin, end] = departures_.equal_range(place);
    for (auto left = begin; left != end; ++left) {
      const Left& step = left->second;
      if (carried.contains(step.entry) && destination_empty) continue;
      if (step.entry->kind == TransferKind::kCopy && (!destination_empty || place != places.front())) continue;
      if (newest != nullptr &&
          (step.session < newest->session || (step.session == newest->session && step.entry < newest->entry))) {
        continue;
      }
      newest = &step;
    }
  }
  if (newest == nullptr) return std::nullopt;
  return StepFrom{sessions_[newest->session], std::filesystem::path(newest->entry->source_path),
                  std::filesystem::path(newest->entry->destination_path), newest->entry->kind == TransferKind::kCopy};
}

bool LaterSessions::moved_away_since(const JournalEntry& entry) {
  if (!loaded_) load();
  const auto own = left_inode(entry);
  if (!own) return false;
  const Chain chain = chain_of(entry, *own);
  const std::string& here = place_of(entry.destination_path);
  const Link* newest = nullptr;
  bool away = false;
  for (const Link& link : chain.links) {
    const bool leaves =
        link.set_aside ? place_of(link.by->destination_path) == here : place_of(link.by->source_path) == here;
    const bool arrives = !link.set_aside && place_of(link.path) == here;
    if (!leaves && !arrives) continue;
    if (newest != nullptr &&
        (link.session < newest->session || (link.session == newest->session && link.by < newest->by))) {
      continue;
    }
    newest = &link;
    away = !arrives;
  }
  return away;
}

bool LaterSessions::brought_back_anew(const JournalEntry& entry) {
  if (!loaded_) load();
  const auto own = left_inode(entry);
  if (!own) return false;
  for (const BroughtBack& brought : brought_back_) {
    const JournalEntry& back = brought.entry;
    if (place_of(back.source_path) != place_of(entry.destination_path)) continue;
    // An older journal's move: the place tells, and the copy's undo still
    // compares the content before it removes anything.
    if (!back.source_inode) return true;
    if (*back.source_inode == *own && births_agree(back.source_born_ns, entry.destination_born_ns)) return true;
  }
  return false;
}

bool LaterSessions::reached_by_chain(const JournalEntry& entry, std::string_view path) {
  const auto own = left_inode(entry);
  if (!own) return false;
  const Chain chain = chain_of(entry, *own);
  return chain.reached.contains(place_of(path));
}

std::optional<LaterSessions::Whereabouts> LaterSessions::whereabouts(const JournalEntry& entry) {
  if (!loaded_) load();
  const auto own = left_inode(entry);
  if (!own) return std::nullopt;
  Chain chain = chain_of(entry, *own);
  std::vector<Link>& candidates = chain.links;
  if (!candidates.empty()) index_arrivals();
  std::erase_if(candidates, [&](const Link& candidate) {
    return put_there_since(place_of(candidate.path), candidate.session, std::nullopt, chain.entries);
  });
  const auto newer = [](const Link& a, const Link& b) {
    return a.session != b.session ? a.session > b.session : a.by > b.by;
  };
  // The newest place that holds it now.
  const Link* newest = nullptr;
  EntryStatus found;
  for (const Link& candidate : candidates) {
    if (newest != nullptr && !newer(candidate, *newest)) continue;
    const auto there = entry_born_at(std::filesystem::path(candidate.path), fs_);
    if (there && holds(std::filesystem::path(candidate.path), *there, candidate.file)) {
      newest = &candidate;
      found = *there;
    }
  }
  if (newest != nullptr) {
    return Whereabouts{sessions_[newest->session], std::filesystem::path(newest->path), newest->set_aside, found};
  }
  // Not there any more: the end of the chain, while its session can still
  // bring back what stands there.
  if (candidates.empty()) return std::nullopt;
  const Link& last = *std::min_element(candidates.begin(), candidates.end(), newer);
  if (sessions_[last.session].reverted) return std::nullopt;
  const auto there = entry_born_at(std::filesystem::path(last.path), fs_);
  if (!there) return std::nullopt;
  return Whereabouts{sessions_[last.session], std::filesystem::path(last.path), last.set_aside, *there, false};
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
