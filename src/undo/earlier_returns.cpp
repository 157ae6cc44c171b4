#include "undo/earlier_returns.hpp"

#include <algorithm>
#include <utility>

#include "fs/file_identity.hpp"
#include "fs/file_numbering.hpp"
#include "fs/read_file.hpp"
#include "storage/session_files.hpp"
#include "undo/later_sessions.hpp"

namespace ordanex {

EarlierReturns::EarlierReturns(std::filesystem::path sessions_dir, SessionMeta session, FileSystem& fs)
    : sessions_dir_(std::move(sessions_dir)), session_(std::move(session)), fs_(fs) {}

void EarlierReturns::load() {
  loaded_ = true;
  std::vector<SessionJournal> earlier = load_session_journals_where(
      sessions_dir_,
      [this](const SessionMeta& meta) { return meta.id != session_.id && !created_before(session_, meta); }, fs_);
  std::stable_sort(earlier.begin(), earlier.end(),
                   [](const SessionJournal& a, const SessionJournal& b) { return created_before(a.meta, b.meta); });
  for (SessionJournal& journal : earlier) {
    const std::size_t index = sessions_.size();
    sessions_.push_back(journal.meta);
    for (JournalEntry& entry : journal.entries) {
      if (entry.undone != UndoneState::kRestored) continue;
      // Taken home from where it lay: a later session had moved it on.
      if (entry.restored_from && entry.restored_from_inode) {
        returned_.emplace(places_.of(*entry.restored_from),
                          Returned{index, *entry.restored_from_inode, {}, false, entry});
      }
      // A copy's undo took nothing home but where it says so: it removed
      // its copy (a sealed one holds no plain copy of its source), or found
      // it gone.
      if (!left_inode(entry) || (entry.kind == TransferKind::kCopy && entry.encrypted)) continue;
      Index& kept = entry.kind == TransferKind::kCopy ? removed_copies_ : returned_;
      const std::string& place = places_.of(entry.destination_path);
      kept.emplace(place, Returned{index, *left_inode(entry), entry.destination_born_ns, true, std::move(entry)});
    }
  }
}

std::optional<EarlierReturns::Return> EarlierReturns::took_home(const std::filesystem::path& place,
                                                                const JournalEntry& by) {
  if (!loaded_) load();
  return newest_at(returned_, place, by);
}

std::optional<EarlierReturns::Return> EarlierReturns::removed_copy(const std::filesystem::path& place,
                                                                   const JournalEntry& by) {
  if (!loaded_) load();
  return newest_at(removed_copies_, place, by);
}

namespace {

// Whether `by`, a later step from the place where `left` left its file on a
// disk that numbers its files anew, took that file: a rename keeps its size
// and time and a copy gives its own the source's, so what `by` left tells
// what it took; and the bytes, where both read them.
bool took_what_it_left(const JournalEntry& left, const JournalEntry& by) {
  if (!left.destination_size || !left.destination_modified_ns || !by.destination_size ||
      !by.destination_modified_ns) {
    return false;
  }
  const bool digests_agree = !left.destination_digest || !by.destination_digest ||
                             *left.destination_digest == *by.destination_digest;
  return *left.destination_size == *by.destination_size &&
         *left.destination_modified_ns == *by.destination_modified_ns && digests_agree;
}

}  // namespace

std::optional<EarlierReturns::Return> EarlierReturns::newest_at(const Index& index, const std::filesystem::path& place,
                                                                const JournalEntry& by) {
  if (index.empty()) return std::nullopt;
  const auto taken = taken_file(by);
  const auto [folder, added] = anew_folders_.try_emplace(place.parent_path().native());
  if (added) folder->second = numbers_files_anew(place, fs_);
  const bool anew = folder->second;
  const Returned* newest = nullptr;
  const auto [first, last] = index.equal_range(places_.of(place.native()));
  for (auto it = first; it != last; ++it) {
    const Returned& returned = it->second;
    if (!anew) {
      if (!taken || returned.inode != taken->inode || !births_agree(returned.born_ns, taken->born_ns)) continue;
    } else {
      // Numbers handed again there tell nothing: a file an undo fetched
      // from there is known by nothing it noted: the place tells, and what
      // went home must hold what `by` left.
      const bool same = returned.left_at_place
                            ? took_what_it_left(returned.entry, by)
                            : same_file_content(returned.entry.source_path, by.destination_path, fs_).value_or(false);
      if (!same) continue;
    }
    if (newest == nullptr || returned.session >= newest->session) newest = &returned;
  }
  if (newest == nullptr) return std::nullopt;
  return Return{sessions_[newest->session], std::filesystem::path(newest->entry.source_path), newest->entry};
}

}  // namespace ordanex
