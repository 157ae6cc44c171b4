#include "undo/sealed_entry_checks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "executor/backup_file.hpp"
#include "fs/file_identity.hpp"
#include "undo/undo_entry.hpp"
#include "vault/vault_file.hpp"

namespace ordanex {
namespace {

std::string display(const std::filesystem::path& path) { return decode_utf8_lossy(path.native()); }

// Where a file opened back at a source lands: the folder that stands
// nearest above it (the undo makes the missing ones below it).
struct Landing {
  std::filesystem::path folder;
  dev_t device = 0;
};

Result<Landing> landing_of(const std::filesystem::path& source, FileSystem& fs) {
  for (std::filesystem::path folder = source.parent_path();; folder = folder.parent_path()) {
    auto info = fs.stat(folder);
    if (info) {
      // Making the missing folders would stop at it, as create_dir_all says;
      // it is named, not the missing folder below it, for the user to move.
      if (!S_ISDIR(info->st_mode)) return fail(error_from_errno(folder, ENOTDIR));
      if (auto writable = fs.access(folder, W_OK | X_OK); !writable) {
        return fail(error_from_errno(folder, writable.error()));
      }
      return Landing{folder, info->st_dev};
    }
    // A link that points nowhere looks missing through it, yet no folder can
    // be made in its place: it stands in the way as a file would.
    if (info.error() == ENOENT && fs.lstat(folder)) return fail(error_from_errno(folder, ENOTDIR));
    const bool missing = info.error() == ENOENT || info.error() == ENOTDIR;
    if (!missing || folder == folder.parent_path()) return fail(error_from_errno(folder, info.error()));
  }
}

// The length of the file a vault file opens into: what the run sealed, when
// its journal records it; else the length of its ciphertext. The journal's
// size is what the analysis saw; the file may have grown before the run
// sealed it. A vault file too short to hold its head and tag tells nothing
// (it will not open): the journal's size is all there is.
std::uint64_t plain_size_of(const JournalEntry& entry, const struct stat& vault) {
  if (entry.copied_size) return *entry.copied_size;
  const auto length = static_cast<std::uint64_t>(vault.st_size);
  return length >= kVaultOverhead ? length - kVaultOverhead : entry.size;
}

// The room the files opened back take on each file system, in the undo's
// order: each needs its plain size and one inode while its vault file still
// stands, and a vault file removed from the same file system frees its
// blocks and its inode for the next one.
class RoomNeeded {
 public:
  void add(const Landing& landing, std::uint64_t plain_size, const struct stat& vault) {
    auto& steps = devices_.try_emplace(landing.device, Device{landing.folder, {}}).first->second.steps;
    // Another name of the vault file keeps its blocks and its inode in use.
    const bool frees = vault.st_dev == landing.device && vault.st_nlink == 1;
    steps.push_back({plain_size, frees ? static_cast<std::uint64_t>(vault.st_blocks) * 512 : 0, frees});
  }

  Status check(FileSystem& fs) const {
    for (const auto& [device, need] : devices_) {
      auto info = fs.statvfs(need.folder);
      if (!info || info->f_frsize == 0) continue;  // nothing known to go by: the undo will tell
      const std::uint64_t block = info->f_frsize;
      std::uint64_t used = 0;
      std::uint64_t peak = 0;
      std::uint64_t inodes = 0;
      std::uint64_t inode_peak = 0;
      for (const Step& step : need.steps) {
        used += (step.written + block - 1) / block * block;
        peak = std::max(peak, used);
        used -= std::min(used, step.freed);
        inode_peak = std::max(inode_peak, ++inodes);
        if (step.frees_inode) --inodes;
      }
      // Some file systems count no inodes (they make them as they go) and
      // report 0 of them, free ones too.
      const bool out_of_inodes = info->f_files != 0 && inode_peak > static_cast<std::uint64_t>(info->f_favail);
      if (peak > static_cast<std::uint64_t>(info->f_bavail) * block || out_of_inodes) {
        return fail(error_from_errno(need.folder, ENOSPC));
      }
    }
    return {};
  }

 private:
  struct Step {
    std::uint64_t written;
    std::uint64_t freed;
    bool frees_inode;
  };
  struct Device {
    std::filesystem::path folder;
    std::vector<Step> steps;
  };
  std::map<dev_t, Device> devices_;
};

// The names in the folders of vault files, each folder listed once, to
// tell whether an overwrite set one of them aside under a backup name.
class BackupsBeside {
 public:
  bool any_of(const std::filesystem::path& file, FileSystem& fs) {
    auto [names, listed] = folders_.try_emplace(file.parent_path());
    if (listed) {
      auto found = fs.list_dir(file.parent_path());
      if (found) names->second = std::move(*found);
      std::sort(names->second.begin(), names->second.end());
    }
    const std::string prefix = backup_name_prefix(file);
    const auto at = std::lower_bound(names->second.begin(), names->second.end(), prefix);
    return at != names->second.end() && at->starts_with(prefix);
  }

 private:
  std::map<std::filesystem::path, std::vector<std::string>> folders_;
};

}  // namespace

AppError moved_by_later_session(SessionNames& names, const SessionMeta& holder, const std::filesystem::path& path) {
  return invalid_input("A later session moved an encrypted file of this session; undo the later run (" + names(holder) +
                       ") first: " + display(path));
}

Result<std::size_t> check_sealed_entries(const SessionJournal& journal, LaterSessions& later, SessionNames& names,
                                         FileSystem& fs) {
  RoomNeeded room;
  BackupsBeside backups;
  std::size_t standing = 0;
  for (auto entry = journal.entries.rbegin(); entry != journal.entries.rend(); ++entry) {
    // Marked by an earlier undo: back, or its own file gone for good.
    if (!entry->encrypted || entry->undone) continue;
    const std::filesystem::path vault(entry->destination_path);
    const std::filesystem::path source(entry->source_path);
    if (!vault.is_absolute() || !source.is_absolute()) continue;
    // Opened back by an earlier undo: at most its vault file goes.
    const SealedReturn back = sealed_file_return(*entry, fs);
    if (back == SealedReturn::kBack) continue;
    auto vault_info = fs.stat(vault);
    if (!vault_info) {
      if (vault_info.error() != ENOENT && vault_info.error() != ENOTDIR) {
        return fail(error_from_errno(vault, vault_info.error()));
      }
      if (auto holder = later.session_holding(vault)) return fail(moved_by_later_session(names, *holder, vault));
      continue;
    }
    // An overwrite by a later session keeps the session's vault file under a
    // backup name beside the file that took its place.
    if (backups.any_of(vault, fs)) {
      if (auto holder = later.session_replacing(vault)) return fail(moved_by_later_session(names, *holder, vault));
    }
    // Another session's file: the undo leaves it alone.
    const std::optional<EntryStatus> here = entry_born_at(vault, fs);
    if (later.session_claiming(*entry, here)) continue;
    // Not the session's own either: a later step moved that one on, and its
    // entry names where (or fails) on its own.
    if (here && !later.is_own_file(*entry, *here) && later.moved_away_since(*entry)) continue;
    ++standing;
    if (Status readable = read_vault_header(vault, fs); !readable) return fail(std::move(readable.error()));
    if (back == SealedReturn::kBackBesideVaultFile || undo_removes_only_the_vault_file(*entry, fs)) continue;
    if (Status free = require_original_free(source, fs); !free) return fail(std::move(free.error()));
    auto landing = landing_of(source, fs);
    if (!landing) return fail(std::move(landing.error()));
    room.add(*landing, plain_size_of(*entry, *vault_info), *vault_info);
  }
  if (Status fits = room.check(fs); !fits) return fail(std::move(fits.error()));
  return standing;
}

}  // namespace ordanex
