#include "executor/journal_checkpoint.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json_writer.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "fs/folders.hpp"
#include "fs/read_file.hpp"
#include "fs/write_all.hpp"
#include "storage/session_files.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kTarget = "quorvane_lib::executor";
constexpr auto kWholeSaveInterval = std::chrono::seconds(1);
// Opening a log that a recovery removes each time between open and lock.
constexpr int kOpenAttempts = 8;

// Whether `path` still names the open file `fd` (a removed or replaced file
// does not).
Result<bool> names_open_file(const std::filesystem::path& path, int fd, FileSystem& fs) {
  auto open = fs.fstat(fd);
  if (!open) return fail(error_from_errno(path, open.error()));
  auto named = fs.lstat(path);
  if (!named) {
    if (named.error() == ENOENT) return false;
    return fail(error_from_errno(path, named.error()));
  }
  return open->st_nlink > 0 && named->st_dev == open->st_dev && named->st_ino == open->st_ino;
}

// Whether two metas differ at most in their counts.
bool same_but_counts(const SessionMeta& a, const SessionMeta& b) {
  return a.id == b.id && a.created_at == b.created_at && a.roots == b.roots && a.output_root == b.output_root &&
         a.operation == b.operation && a.reverted == b.reverted && a.reverted_at == b.reverted_at;
}

// One pending line: "{first entry index} {first folder index} {journal}\n",
// the journal holding the meta and only what is new.
std::string pending_line(const SessionJournal& journal, std::size_t first_entry, std::size_t first_dir) {
  std::string line = std::to_string(first_entry) + " " + std::to_string(first_dir) + " ";
  append_compact_journal(line, journal.meta, std::span(journal.entries).subspan(first_entry),
                         std::span(journal.created_dirs).subspan(first_dir));
  line.push_back('\n');
  return line;
}

struct PendingLine {
  std::size_t first_entry = 0;
  std::size_t first_dir = 0;
  SessionJournal delta;
};

// The line of a transfer that ended just as the intent line before it
// announced (the same entry, the same folders): "= {entry index} {first
// folder index}[ {size} {modification ns}]\n", the last two the size and time
// of the file the transfer left, where it noted them and the intent did not
// tell them already. A few bytes where a pending line would repeat the
// intent's.
constexpr std::string_view kDoneMark = "= ";

// `told`: whether the intent gave the size and time the transfer noted.
std::string done_line(std::size_t entry, std::size_t first_dir, const JournalEntry& settled, bool told) {
  std::string line = std::string(kDoneMark) + std::to_string(entry) + " " + std::to_string(first_dir);
  if (!told && settled.destination_size && settled.destination_modified_ns) {
    line += " " + std::to_string(*settled.destination_size) + " " + std::to_string(*settled.destination_modified_ns);
  }
  return line + "\n";
}

// Reads a whole number that ends `text` or is followed by one space.
template <std::integral Number>
std::optional<Number> take_last_or_spaced(std::string_view& text) {
  Number value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc()) return std::nullopt;
  const auto used = static_cast<std::size_t>(end - text.data());
  if (used < text.size() && text[used] != ' ') return std::nullopt;
  text.remove_prefix(used < text.size() ? used + 1 : used);
  return value;
}

// A done line (without its line break) as the pending line of the entry and
// folders of `intent`, the intent line just before it.
std::optional<PendingLine> parse_done_line(std::string_view line, const LoggedIntent& intent) {
  if (!line.starts_with(kDoneMark)) return std::nullopt;
  line.remove_prefix(kDoneMark.size());
  auto entry = take_number(line);
  if (!entry) return std::nullopt;
  const auto first_dir = take_last_or_spaced<std::size_t>(line);
  if (!first_dir) return std::nullopt;
  JournalEntry settled = intent.intent.entry;
  if (!line.empty()) {
    const auto size = take_last_or_spaced<std::uint64_t>(line);
    const auto modified = size ? take_last_or_spaced<std::int64_t>(line) : std::nullopt;
    if (!modified || !line.empty()) return std::nullopt;
    settled.destination_size = size;
    settled.destination_modified_ns = modified;
  }
  return PendingLine{*entry, *first_dir,
                     SessionJournal{intent.meta, {std::move(settled)}, intent.intent.created_dirs, {}}};
}

std::optional<PendingLine> parse_pending_line(std::string_view line) {
  PendingLine parsed;
  auto first_entry = take_number(line);
  if (!first_entry) return std::nullopt;
  auto first_dir = take_number(line);
  if (!first_dir) return std::nullopt;
  auto delta = parse_session_journal(line);
  if (!delta) return std::nullopt;
  parsed.first_entry = *first_entry;
  parsed.first_dir = *first_dir;
  parsed.delta = std::move(*delta);
  return parsed;
}

// The line telling that the transfer of the intent before it failed.
constexpr std::string_view kFailedMark = "!";

// The line of folders a run is about to remove: "- {journal}\n", the
// journal holding the meta and only those folders (no entry, no created
// folder). Recovery adds the ones its journal does not list yet, by path:
// a folder is removed once in a run, and a line may name a folder that then
// stayed.
constexpr std::string_view kRemovedMark = "- ";

std::string removed_line(const SessionMeta& meta, std::span<const RemovedDir> dirs) {
  std::string line(kRemovedMark);
  append_compact_journal(line, compact_meta_json(meta), {}, {}, dirs);
  line.push_back('\n');
  return line;
}

// The line of the verifier of the vault password a run seals its files
// with, written before its first sealed file's intent: "% {journal}\n", the
// journal holding the meta and the verifier alone.
constexpr std::string_view kVerifierMark = "% ";

std::string verifier_line(const SessionMeta& meta, std::string_view verifier) {
  std::string line(kVerifierMark);
  append_compact_journal(line, compact_meta_json(meta), {}, {}, {}, verifier);
  line.push_back('\n');
  return line;
}

// The removed folders a fold has taken so far, by path; filled from the
// journal at the first line of removed folders.
class RemovedFolds {
 public:
  void merge(SessionJournal& into, std::vector<RemovedDir>& dirs, bool& changed) {
    if (!filled_) {
      for (const RemovedDir& dir : into.removed_dirs) paths_.insert(dir.path);
      filled_ = true;
    }
    for (RemovedDir& dir : dirs) {
      if (!paths_.insert(dir.path).second) continue;
      into.removed_dirs.push_back(std::move(dir));
      changed = true;
    }
  }

 private:
  std::unordered_set<std::string> paths_;
  bool filled_ = false;
};

// Appends the part of `items` (starting at index `first`) that `into` does
// not hold yet. False when the line would leave a gap.
template <typename T>
bool merge_tail(std::vector<T>& into, std::size_t first, const std::vector<T>& items, bool& added) {
  if (first > into.size()) return false;
  for (std::size_t k = into.size() - first; k < items.size(); ++k) {
    into.push_back(items[k]);
    added = true;
  }
  return true;
}

// Removes the listed folders that are empty, the longest paths first (a
// folder before its parent).
void remove_empty_dirs_listed(std::vector<std::string> dirs, FileSystem& fs) {
  std::stable_sort(dirs.begin(), dirs.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const std::string& dir : dirs) {
    if (std::filesystem::path(dir).is_absolute()) (void)remove_dir_if_empty(std::filesystem::path(dir), fs);
  }
}

bool holds_entry(const SessionJournal& journal, const JournalEntry& entry) {
  return std::any_of(journal.entries.begin(), journal.entries.end(), [&](const JournalEntry& held) {
    return held.source_path == entry.source_path && held.destination_path == entry.destination_path;
  });
}

// The notes of the names a recovery claims as it settles the intent a log
// ends with (an overwrite's set-aside file put back): each goes at the end
// of that very log, under that intent, before the claim, so a recovery
// killed in the middle leaves the next one the record of its placeholder.
class RecoveryClaims final : public ClaimWatch {
 public:
  // `log_path` names the log locked by this recovery, whose text (as read)
  // ends a line or not (`ends_line`).
  RecoveryClaims(const std::filesystem::path& log_path, bool ends_line, FileSystem& fs)
      : log_path_(log_path), ends_line_(ends_line), fs_(fs) {}

  Status claiming(const std::filesystem::path& to) override {
    // A log cut off in the middle of a line gets its end first, so the
    // torn line stays one that recovery passes over.
    std::string text = ends_line_ ? "" : "\n";
    text += claimed_line(to.native());
    auto fd = fs_.open(log_path_, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (!fd) return fail(error_from_errno(log_path_, fd.error()));
    if (auto written = write_all(fs_, fd->get(), std::as_bytes(std::span(text))); !written) {
      return fail(error_from_errno(log_path_, written.error()));
    }
    ends_line_ = true;
    if (auto synced = fs_.fsync(fd->get()); !synced) return fail(error_from_errno(log_path_, synced.error()));
    return {};
  }

 private:
  const std::filesystem::path& log_path_;
  bool ends_line_;
  FileSystem& fs_;
};

// Folds the pending log of session `id` into its journal; gives the journal
// to save, or none when the log held nothing usable. Names the settling
// claims are told to `claims`.
std::optional<SessionJournal> fold_pending(std::string_view id, std::optional<SessionJournal> base,
                                           std::string_view log_text, const std::filesystem::path& log_path,
                                           FileSystem& fs, ClaimWatch& claims) {
  bool changed = false;
  auto foreign = [&](const SessionMeta& meta) {
    if (meta.id == id) return false;
    log::warn(kTarget, "pending journal line of another session refused",
              {log::field("path", decode_utf8_lossy(log_path.native())), log::field("session", meta.id)});
    return true;
  };
  // The intent of the last transfer when nothing was recorded after it: the
  // process died during that transfer.
  std::optional<LoggedIntent> open_intent;
  // The undo's steps that ended without failing: their files may be back.
  std::vector<TransferIntent> undos;
  auto close_intent = [&] {
    if (open_intent && open_intent->intent.undo) undos.push_back(std::move(open_intent->intent));
    open_intent.reset();
  };
  std::optional<std::string> verifier;
  RemovedFolds removed_folds;
  while (!log_text.empty()) {
    const std::size_t end = log_text.find('\n');
    if (end == std::string_view::npos) break;  // torn by the death of the writer
    const std::string_view text = log_text.substr(0, end);
    log_text.remove_prefix(end + 1);
    if (auto intent = parse_intent_line(text)) {
      close_intent();
      if (!foreign(intent->meta)) open_intent = std::move(intent);
      continue;
    }
    if (auto made = parse_made_line(text)) {
      if (open_intent) open_intent->intent.made = *made;
      continue;
    }
    if (auto claimed = parse_claimed_line(text)) {
      if (open_intent) open_intent->intent.claimed.push_back(std::move(*claimed));
      continue;
    }
    if (auto from = parse_taken_from_line(text)) {
      if (open_intent && open_intent->intent.undo) open_intent->intent.taken_from = std::move(*from);
      continue;
    }
    if (text == kFailedMark) {
      // Whatever stands at its destination, the run did not put it there.
      open_intent.reset();
      continue;
    }
    if (text.starts_with(kVerifierMark)) {
      // Before the intent of the run's first sealed file; a torn one came
      // before any such intent was written.
      auto told = parse_session_journal(text.substr(kVerifierMark.size()));
      if (told && told->vault_verifier && !foreign(told->meta)) verifier = std::move(told->vault_verifier);
      continue;
    }
    if (text.starts_with(kRemovedMark)) {
      // Written after the entries it belongs to; a torn one is passed over.
      auto removed = parse_session_journal(text.substr(kRemovedMark.size()));
      if (removed && base && !foreign(removed->meta)) removed_folds.merge(*base, removed->removed_dirs, changed);
      continue;
    }
    // A done line stands for the intent just before it, already checked.
    auto line = text.starts_with(kDoneMark) ? (open_intent ? parse_done_line(text, *open_intent) : std::nullopt)
                                            : parse_pending_line(text);
    if (!line) continue;  // torn by a failed write; the indexes tell a gap
    if (foreign(line->delta.meta)) continue;
    open_intent.reset();
    if (!base) {
      if (line->first_entry != 0 || line->first_dir != 0) break;
      base = SessionJournal{line->delta.meta, {}, {}};
    }
    if (!merge_tail(base->entries, line->first_entry, line->delta.entries, changed)) break;
    if (!merge_tail(base->created_dirs, line->first_dir, line->delta.created_dirs, changed)) break;
  }
  if (open_intent) {
    auto stands = settle_intent(open_intent->intent, fs, &claims);
    if (stands || !open_intent->intent.created_dirs.empty()) {
      if (!base) base = SessionJournal{open_intent->meta, {}, {}};
      for (std::string& dir : open_intent->intent.created_dirs) {
        if (std::find(base->created_dirs.begin(), base->created_dirs.end(), dir) != base->created_dirs.end()) continue;
        base->created_dirs.push_back(std::move(dir));
        changed = true;
      }
    }
    if (stands && !holds_entry(*base, *stands)) {
      base->entries.push_back(std::move(*stands));
      changed = true;
    }
    close_intent();
  }
  if (!base) return std::nullopt;
  // An undo cut short: the entries whose files it brought back are marked
  // so, and the next undo counts them without doing them again.
  if (!undos.empty()) {
    // By source: a long session's undo looks each of its steps up once.
    std::unordered_multimap<std::string_view, JournalEntry*> by_source;
    for (JournalEntry& entry : base->entries) by_source.emplace(entry.source_path, &entry);
    for (const TransferIntent& undo : undos) {
      if (!undo_came_back(undo, fs)) continue;
      const auto [begin, end] = by_source.equal_range(undo.entry.source_path);
      for (auto it = begin; it != end; ++it) {
        JournalEntry& entry = *it->second;
        if (entry.undone || entry.destination_path != undo.entry.destination_path) continue;
        entry.undone = UndoneState::kRestored;
        if (undo.taken_from && undo.moving) {
          entry.restored_from = undo.taken_from;
          entry.restored_from_inode = undo.moving->inode;
        }
        changed = true;
      }
    }
  }
  if (verifier && !base->vault_verifier) {
    base->vault_verifier = std::move(verifier);
    changed = true;
  }
  if (changed) {
    base->meta.file_count = base->entries.size();
    base->meta.total_bytes = 0;
    for (const JournalEntry& entry : base->entries) base->meta.total_bytes += entry.size;
  }
  return base;
}

}  // namespace

void append_compact_journal(std::string& text, const SessionMeta& meta, std::span<const JournalEntry> entries,
                            std::span<const std::string> created_dirs) {
  append_compact_journal(text, compact_meta_json(meta), entries, created_dirs);
}

std::string compact_meta_json(const SessionMeta& meta) {
  std::string text;
  JsonWriter w(text);
  write_session_meta(w, meta);
  return text;
}

void append_compact_journal(std::string& text, std::string_view meta_json, std::span<const JournalEntry> entries,
                            std::span<const std::string> created_dirs, std::span<const RemovedDir> removed_dirs,
                            std::optional<std::string_view> vault_verifier) {
  JsonWriter w(text);
  w.begin_object();
  w.key("meta").raw_value(meta_json);
  w.key("entries").begin_array();
  for (const JournalEntry& entry : entries) write_journal_entry(w, entry);
  w.end_array();
  w.key("createdDirs").begin_array();
  for (const std::string& dir : created_dirs) w.string(dir);
  w.end_array();
  if (!removed_dirs.empty()) {
    w.key("removedDirs").begin_array();
    for (const RemovedDir& dir : removed_dirs) write_removed_dir(w, dir);
    w.end_array();
  }
  if (vault_verifier) w.key("vaultVerifier").string(*vault_verifier);
  w.end_object();
}

std::string journal_stop_text(const AppError& error) {
  return "Stopped before the next file because its undo record could not be written: " + format_app_error(error);
}

JournalCheckpoint::JournalCheckpoint(std::filesystem::path sessions_dir, FileSystem& fs, SteadyNow now)
    : sessions_dir_(std::move(sessions_dir)), fs_(fs), now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
  recover_interrupted_journals(sessions_dir_, fs_);
}

Status JournalCheckpoint::ClaimNotes::claiming(const std::filesystem::path& to) {
  if (!noting) return {};
  return owner.append_after_held(id, claimed_line(to.native()));
}

JournalCheckpoint::~JournalCheckpoint() {
  // A run that ended without finish(): what it recorded is all in the log.
  // A held line implies an open log, so no session id is needed to write it.
  if (!held_line_.empty() && pending_) (void)write_held({});
}

Status JournalCheckpoint::save_whole(const SessionJournal& journal) {
  auto saved = save_session_journal(sessions_dir_, journal, fs_);
  if (!saved) return fail(std::move(saved.error()));
  ++whole_saves_;
  whole_entries_ = journal.entries.size();
  whole_dirs_ = journal.created_dirs.size();
  saved_entries_ = journal.entries.size();
  saved_dirs_ = journal.created_dirs.size();
  saved_removed_ = journal.removed_dirs.size();
  drop_held();
  // The whole journal now holds everything the log held.
  close_log();
  return {};
}

void JournalCheckpoint::close_log() {
  if (!pending_) return;
  // Removed while still locked: a recovery that waits for the lock then
  // finds the name gone (or naming a newer log) and leaves it alone.
  (void)fs_.unlink(pending_path_);
  pending_.reset();
  torn_ = false;
}

Status JournalCheckpoint::append_line(std::string_view id, std::string_view line) {
  for (int attempt = 0; !pending_;) {
    pending_path_ = pending_journal_path(sessions_dir_, id);
    constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    auto fd = fs_.open(pending_path_, kFlags, 0600);
    if (!fd && fd.error() == ENOENT) {
      // The first record of all: the sessions folder may not exist yet.
      if (auto made = create_dir_all(sessions_dir_, 0700, fs_); !made) return fail(std::move(made.error()));
      fd = fs_.open(pending_path_, kFlags, 0600);
    }
    if (!fd) return fail(error_from_errno(pending_path_, fd.error()));
    // Held while the run lives, so a recovery never takes a living run's
    // log; without it a recovery could fold and remove the log under us.
    // A recovery may hold it for a moment (it looks into every log): wait.
    if (auto locked = fs_.flock(fd->get(), LOCK_EX); !locked) {
      return fail(error_from_errno(pending_path_, locked.error()));
    }
    // A recovery that held the lock may have removed the file meanwhile:
    // lines written into it then would be lost.
    if (auto named = names_open_file(pending_path_, fd->get(), fs_); !named || !*named) {
      if (!named) return fail(std::move(named.error()));
      if (++attempt < kOpenAttempts) continue;
      return fail(error_from_errno(pending_path_, ESTALE));
    }
    pending_ = std::move(*fd);
  }
  // After a failed write the log may end in a part of a line: the next line
  // starts on a line of its own, and recovery passes over the torn one.
  std::string_view text = line;
  std::string fresh;
  if (torn_) {
    fresh = "\n";
    fresh += line;
    text = fresh;
  }
  if (auto written = write_all(fs_, pending_.get(), std::as_bytes(std::span(text))); !written) {
    // The log stays: it holds every line written before, the intent of the
    // transfer just made among them, which recovery settles.
    torn_ = true;
    return fail(error_from_errno(pending_path_, written.error()));
  }
  torn_ = false;
  return {};
}

Status JournalCheckpoint::append_pending(const SessionJournal& journal) {
  if (Status appended = append_line(journal.meta.id, pending_line(journal, saved_entries_, saved_dirs_)); !appended) {
    return appended;
  }
  saved_entries_ = journal.entries.size();
  saved_dirs_ = journal.created_dirs.size();
  drop_held();  // the line just written holds what it held
  return {};
}

Status JournalCheckpoint::append_removed(const SessionJournal& journal, const RemovedDir* next) {
  // What the log lacks goes first: the held line, then the entries and
  // created folders it does not hold, so the folders follow their entries.
  const auto [entries, dirs] = logged_counts();
  std::string text = held_line_;
  if (journal.entries.size() != entries || journal.created_dirs.size() != dirs) {
    text += pending_line(journal, entries, dirs);
  }
  const std::size_t logged = std::min(saved_removed_, journal.removed_dirs.size());
  std::vector<RemovedDir> removing(journal.removed_dirs.begin() + static_cast<std::ptrdiff_t>(logged),
                                   journal.removed_dirs.end());
  if (next != nullptr) removing.push_back(*next);
  text += removed_line(journal.meta, removing);
  if (Status written = append_line(journal.meta.id, text); !written) {
    warn(journal.meta.id, written);
    return written;
  }
  saved_entries_ = journal.entries.size();
  saved_dirs_ = journal.created_dirs.size();
  // Counts `next` as on disk: once removed it is the journal's next folder.
  saved_removed_ = journal.removed_dirs.size() + (next != nullptr ? 1 : 0);
  drop_held();
  last_intent_.reset();  // no longer the log's last line
  const auto now = now_();
  if (last_tick_ && now - *last_tick_ >= kWholeSaveInterval) {
    last_tick_ = now;
    if (pending_) (void)fs_.fsync(pending_.get());
  }
  return {};
}

Status JournalCheckpoint::record_removal(const SessionJournal& journal, const RemovedDir& dir) {
  if (journal.entries.empty()) return {};
  return append_removed(journal, &dir);
}

bool JournalCheckpoint::adds_only_last_intent(const SessionJournal& journal) const {
  if (!last_intent_ || last_intent_->undo || !held_line_.empty()) return false;
  if (journal.entries.size() != saved_entries_ + 1) return false;
  // The transfer may have noted the size and time of the file it left: the
  // done line carries them.
  JournalEntry settled = journal.entries.back();
  const bool noted = settled.destination_size && settled.destination_modified_ns;
  if (!noted && (settled.destination_size || settled.destination_modified_ns || last_intent_->entry.destination_size ||
                 last_intent_->entry.destination_modified_ns)) {
    return false;
  }
  settled.destination_size = last_intent_->entry.destination_size;
  settled.destination_modified_ns = last_intent_->entry.destination_modified_ns;
  if (settled != last_intent_->entry) return false;
  const std::vector<std::string>& dirs = last_intent_->created_dirs;
  if (journal.created_dirs.size() != saved_dirs_ + dirs.size()) return false;
  return std::equal(dirs.begin(), dirs.end(), journal.created_dirs.begin() + static_cast<std::ptrdiff_t>(saved_dirs_));
}

Status JournalCheckpoint::write_held(std::string_view id) {
  if (held_line_.empty()) return {};
  if (Status written = append_line(id, held_line_); !written) return written;
  saved_entries_ = held_entries_;
  saved_dirs_ = held_dirs_;
  held_line_.clear();
  return {};
}

void JournalCheckpoint::drop_held() { held_line_.clear(); }

std::pair<std::size_t, std::size_t> JournalCheckpoint::logged_counts() const {
  if (held_line_.empty()) return {saved_entries_, saved_dirs_};
  return {held_entries_, held_dirs_};
}

void JournalCheckpoint::warn(std::string_view id, const Status& failed) const {
  log::warn(kTarget, "journal checkpoint failed",
            {log::field("session", std::string(id)), log::field("error", format_app_error(failed.error()))});
}

void JournalCheckpoint::discard_log() {
  claim_notes_.noting = false;
  drop_held();
  last_intent_.reset();
  close_log();
}

Status JournalCheckpoint::append_after_held(std::string_view id, std::string_view line) {
  // The held line of the transfer before goes with this line, in one write.
  const std::size_t held = held_line_.size();
  held_line_ += line;
  Status written = append_line(id, held_line_);
  held_line_.resize(held);
  if (!written) {
    last_intent_.reset();
    warn(id, written);
    return written;
  }
  if (held != 0) {
    saved_entries_ = held_entries_;
    saved_dirs_ = held_dirs_;
    held_line_.clear();
  }
  return {};
}

Status JournalCheckpoint::record_intent(const SessionMeta& meta, const TransferIntent& intent) {
  // The meta is the same for every intent of a run but for its counts,
  // which recovery never takes from an intent: written once, kept as text.
  if (!intent_meta_ || !same_but_counts(intent_meta_->first, meta)) {
    SessionMeta uncounted = meta;
    uncounted.file_count = 0;
    uncounted.total_bytes = 0;
    intent_meta_.emplace(uncounted, compact_meta_json(uncounted));
  }
  if (Status recorded = append_after_held(meta.id, intent_line(intent_meta_->second, intent)); !recorded) {
    return recorded;
  }
  last_intent_ = intent;
  // A name the transfer claims is noted under its intent.
  claim_notes_.id = meta.id;
  claim_notes_.noting = true;
  return {};
}

Status JournalCheckpoint::record_made(std::string_view id, const FileIdentity& made) {
  if (Status recorded = append_after_held(id, made_line(made)); !recorded) return recorded;
  if (last_intent_) last_intent_->made = made_file_of(made);
  return {};
}

Status JournalCheckpoint::record_failed(std::string_view id) {
  if (Status recorded = append_after_held(id, std::string(kFailedMark) + "\n"); !recorded) return recorded;
  last_intent_.reset();
  return {};
}

Status JournalCheckpoint::record_verifier(const SessionJournal& journal) {
  if (!journal.vault_verifier) return {};
  if (Status recorded = append_after_held(journal.meta.id, verifier_line(journal.meta, *journal.vault_verifier));
      !recorded) {
    return recorded;
  }
  last_intent_.reset();  // no longer the log's last line
  return {};
}

Status JournalCheckpoint::record_folders(const SessionJournal& journal) {
  const auto [entries, dirs] = logged_counts();
  if (journal.entries.size() == entries && journal.created_dirs.size() == dirs) return {};
  if (Status recorded = append_after_held(journal.meta.id, pending_line(journal, entries, dirs)); !recorded) {
    return recorded;
  }
  saved_entries_ = journal.entries.size();
  saved_dirs_ = journal.created_dirs.size();
  last_intent_.reset();  // no longer the log's last line
  return {};
}

Status JournalCheckpoint::update(const SessionJournal& journal) {
  if (journal.entries.empty()) return {};
  if (const auto [entries, dirs] = logged_counts();
      journal.entries.size() == entries && journal.created_dirs.size() == dirs) {
    return journal.removed_dirs.size() > saved_removed_ ? append_removed(journal, nullptr) : Status{};
  }
  const bool hold = adds_only_last_intent(journal);
  // Whether the intent told the size and time of the file left already.
  const bool told = hold && journal.entries.back().destination_size == last_intent_->entry.destination_size &&
                    journal.entries.back().destination_modified_ns == last_intent_->entry.destination_modified_ns;
  last_intent_.reset();
  const auto now = now_();
  if (!last_tick_) {
    last_tick_ = now;
    Status saved = save_whole(journal);
    if (saved) return {};
    warn(journal.meta.id, saved);
  }
  if (hold) {
    // Until the next intent is written, the one just settled is the log's
    // last line, and recovery gives this very entry from the disk.
    held_line_ = done_line(saved_entries_, saved_dirs_, journal.entries.back(), told);
    held_entries_ = journal.entries.size();
    held_dirs_ = journal.created_dirs.size();
  } else if (Status appended = append_pending(journal); !appended) {
    warn(journal.meta.id, appended);
    return appended;
  }
  if (now - *last_tick_ < kWholeSaveInterval) return {};
  // Once a second: the log goes to disk, and once it holds as many entries
  // as the whole journal, the journal is saved whole again and the log
  // starts afresh. Whole saves thus write about twice the final journal in
  // all, however long the run.
  last_tick_ = now;  // also after a failure: a failing disk is tried once a second, not per file
  if (whole_saves_ == 0 || journal.entries.size() >= 2 * whole_entries_) {
    Status saved = save_whole(journal);
    if (saved) return {};
    warn(journal.meta.id, saved);
  }
  // The log goes to disk with everything held.
  if (Status written = write_held(journal.meta.id); !written) {
    warn(journal.meta.id, written);
    return written;
  }
  if (pending_) (void)fs_.fsync(pending_.get());
  return {};
}

Result<std::optional<std::filesystem::path>> JournalCheckpoint::finish(const SessionJournal& journal) {
  // The transfers are over: a later placing must not open a log again.
  claim_notes_.noting = false;
  if (journal.entries.empty() && whole_saves_ == 0) {
    // Nothing was transferred: the log holds at most intents of transfers
    // that failed, which must never be taken for done, and the folders made
    // for them, which go when nothing came into them (as recovery does).
    remove_empty_dirs_listed(journal.created_dirs, fs_);
    discard_log();
    return std::optional<std::filesystem::path>();
  }
  auto saved = save_session_journal(sessions_dir_, journal, fs_);
  if (!saved) {
    // The log keeps the run for the next start's recovery.
    if (Status written = write_held(journal.meta.id); !written) warn(journal.meta.id, written);
    return fail(std::move(saved.error()));
  }
  ++whole_saves_;
  discard_log();
  return std::optional<std::filesystem::path>(std::move(*saved));
}

namespace {

// Folds the pending log of session `id` as recover_interrupted_journals
// describes. Gives whether a journal was saved.
bool recover_pending_log(const std::filesystem::path& sessions_dir, std::string_view id, FileSystem& fs) {
  if (!is_safe_session_id(id)) return false;
  const std::filesystem::path log_path = pending_journal_path(sessions_dir, id);
  auto warn = [&](const AppError& error) {
    log::warn(kTarget, "pending journal not recovered",
              {log::field("path", log_path.string()), log::field("error", format_app_error(error))});
  };
  // A log whose writer lives is locked; a brand-new one may not be yet, but
  // it is still empty.
  auto held = open_regular_readonly(log_path, fs);
  if (!held || !fs.flock(held->fd.get(), LOCK_EX | LOCK_NB)) return false;
  // Only the file locked is read and removed: the name may have gone over
  // to a newer log of a living run between the open and the lock.
  if (auto named = names_open_file(log_path, held->fd.get(), fs); !named || !*named) return false;
  // Capped as a journal is: a log beyond that could not be folded into a
  // readable journal anyway, so it is left as it is, unread.
  auto text = read_open_file_capped(*held, kMaxJournalFileBytes, fs);
  if (text && text->empty()) return false;
  if (!text) {
    warn(text.error());
    return false;
  }
  std::optional<SessionJournal> base;
  if (auto loaded = load_session_journal(sessions_dir, id, fs)) {
    if (loaded->meta.id != id) {
      // Saved under the id it holds, it would replace another session's
      // journal: both stay as they are, for a person to look at.
      log::warn(kTarget, "pending journal left: its journal names another session",
                {log::field("path", log_path.string()), log::field("session", loaded->meta.id)});
      return false;
    }
    base = std::move(*loaded);
  } else if (!loaded.error().is<errors::SessionNotFound>()) {
    warn(loaded.error());
    return false;
  }
  RecoveryClaims claims(log_path, text->ends_with('\n'), fs);
  auto folded = fold_pending(id, std::move(base), *text, log_path, fs, claims);
  bool recovered = false;
  if (folded && folded->entries.empty()) {
    // The run moved nothing (it died in its first transfer, which never
    // happened, or before it): the folders it made go again, when nothing
    // else came into them.
    remove_empty_dirs_listed(folded->created_dirs, fs);
  } else if (folded) {
    if (auto saved = save_session_journal(sessions_dir, *folded, fs); !saved) {
      warn(saved.error());
      return false;
    }
    log::info(kTarget, "interrupted session journal recovered",
              {log::field("session", folded->meta.id), log::field("entries", folded->entries.size())});
    recovered = true;
  }
  // Still locked: nobody else removes or replaces it meanwhile.
  (void)fs.unlink(log_path);
  return recovered;
}

}  // namespace

std::size_t recover_interrupted_journals(const std::filesystem::path& sessions_dir, FileSystem& fs) {
  std::size_t recovered = 0;
  auto names = fs.list_dir(sessions_dir);
  if (!names) return 0;
  for (const std::string& name : *names) {
    if (!name.ends_with(kPendingJournalExtension) || name.size() == kPendingJournalExtension.size()) continue;
    const std::string id = name.substr(0, name.size() - kPendingJournalExtension.size());
    if (recover_pending_log(sessions_dir, id, fs)) ++recovered;
  }
  return recovered;
}

}  // namespace ordanex
