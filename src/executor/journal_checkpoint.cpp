#include "executor/journal_checkpoint.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <charconv>
#include <span>
#include <string_view>
#include <vector>

#include "base/json_writer.hpp"
#include "base/log.hpp"
#include "fs/read_file.hpp"
#include "fs/write_all.hpp"
#include "storage/session_files.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kTarget = "quorvane_lib::executor";
constexpr auto kWholeSaveInterval = std::chrono::seconds(1);

// One pending line: "{first entry index} {first folder index} {journal}\n",
// the journal holding the meta and only what is new.
std::string pending_line(const SessionJournal& journal, std::size_t first_entry, std::size_t first_dir) {
  std::string line = std::to_string(first_entry) + " " + std::to_string(first_dir) + " ";
  JsonWriter w(line);
  w.begin_object();
  w.key("meta");
  write_session_meta(w, journal.meta);
  w.key("entries").begin_array();
  for (std::size_t i = first_entry; i < journal.entries.size(); ++i) write_journal_entry(w, journal.entries[i]);
  w.end_array();
  w.key("createdDirs").begin_array();
  for (std::size_t i = first_dir; i < journal.created_dirs.size(); ++i) w.string(journal.created_dirs[i]);
  w.end_array();
  w.end_object();
  line.push_back('\n');
  return line;
}

struct PendingLine {
  std::size_t first_entry = 0;
  std::size_t first_dir = 0;
  SessionJournal delta;
};

std::optional<std::size_t> read_index(std::string_view& text) {
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data() + text.size() || *end != ' ') return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
  return value;
}

std::optional<PendingLine> parse_pending_line(std::string_view line) {
  PendingLine parsed;
  auto first_entry = read_index(line);
  if (!first_entry) return std::nullopt;
  auto first_dir = read_index(line);
  if (!first_dir) return std::nullopt;
  auto delta = parse_session_journal(line);
  if (!delta) return std::nullopt;
  parsed.first_entry = *first_entry;
  parsed.first_dir = *first_dir;
  parsed.delta = std::move(*delta);
  return parsed;
}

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

// Folds one pending log into its journal; gives the journal to save, or
// none when the log held nothing usable.
std::optional<SessionJournal> fold_pending(std::optional<SessionJournal> base, std::string_view log_text) {
  bool any = false;
  while (!log_text.empty()) {
    const std::size_t end = log_text.find('\n');
    if (end == std::string_view::npos) break;  // torn by the death of the writer
    auto line = parse_pending_line(log_text.substr(0, end));
    log_text.remove_prefix(end + 1);
    if (!line) break;
    if (!base) {
      if (line->first_entry != 0 || line->first_dir != 0) break;
      base = SessionJournal{line->delta.meta, {}, {}};
    }
    bool added = false;
    if (!merge_tail(base->entries, line->first_entry, line->delta.entries, added)) break;
    if (!merge_tail(base->created_dirs, line->first_dir, line->delta.created_dirs, added)) break;
    if (added) {
      base->meta = line->delta.meta;
      any = true;
    }
  }
  if (!base) return std::nullopt;
  if (any) {
    base->meta.file_count = base->entries.size();
    base->meta.total_bytes = 0;
    for (const JournalEntry& entry : base->entries) base->meta.total_bytes += entry.size;
  }
  return base;
}

}  // namespace

JournalCheckpoint::JournalCheckpoint(std::filesystem::path sessions_dir, FileSystem& fs, SteadyNow now)
    : sessions_dir_(std::move(sessions_dir)), fs_(fs), now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
  recover_interrupted_journals(sessions_dir_, fs_);
}

JournalCheckpoint::~JournalCheckpoint() = default;

Status JournalCheckpoint::save_whole(const SessionJournal& journal) {
  auto saved = save_session_journal(sessions_dir_, journal, fs_);
  if (!saved) return fail(std::move(saved.error()));
  ++whole_saves_;
  whole_entries_ = journal.entries.size();
  whole_dirs_ = journal.created_dirs.size();
  saved_entries_ = journal.entries.size();
  saved_dirs_ = journal.created_dirs.size();
  // The whole journal now holds everything the log held.
  if (pending_) {
    pending_.reset();
    (void)fs_.unlink(pending_path_);
  }
  return {};
}

Status JournalCheckpoint::append_pending(const SessionJournal& journal) {
  if (!pending_) {
    pending_path_ = pending_journal_path(sessions_dir_, journal.meta.id);
    auto fd = fs_.open(pending_path_, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (!fd) return fail(error_from_errno(pending_path_, fd.error()));
    // Held while the run lives, so a recovery never takes a living run's log.
    (void)::flock(fd->get(), LOCK_EX | LOCK_NB);
    pending_ = std::move(*fd);
  }
  const std::string line = pending_line(journal, saved_entries_, saved_dirs_);
  if (auto written = write_all(fs_, pending_.get(), std::as_bytes(std::span(line))); !written) {
    // A part of the line may stand in the log; it is unreadable garbage for
    // recovery, so start a fresh log at the next attempt. The lines it held
    // go with it, so that log starts again from the last whole save.
    pending_.reset();
    (void)fs_.unlink(pending_path_);
    saved_entries_ = whole_entries_;
    saved_dirs_ = whole_dirs_;
    return fail(error_from_errno(pending_path_, written.error()));
  }
  saved_entries_ = journal.entries.size();
  saved_dirs_ = journal.created_dirs.size();
  return {};
}

void JournalCheckpoint::update(const SessionJournal& journal) {
  if (journal.entries.empty()) return;
  if (journal.entries.size() == saved_entries_ && journal.created_dirs.size() == saved_dirs_) return;
  const auto now = now_();
  auto warn = [&](const Status& failed) {
    log::warn(kTarget, "journal checkpoint failed",
              {log::field("session", journal.meta.id), log::field("error", format_app_error(failed.error()))});
  };
  if (!last_tick_) {
    last_tick_ = now;
    Status saved = save_whole(journal);
    if (saved) return;
    warn(saved);
  }
  if (Status appended = append_pending(journal); !appended) warn(appended);
  if (now - *last_tick_ < kWholeSaveInterval) return;
  // Once a second: the log goes to disk, and once it holds as many entries
  // as the whole journal, the journal is saved whole again and the log
  // starts afresh. Whole saves thus write about twice the final journal in
  // all, however long the run.
  last_tick_ = now;  // also after a failure: a failing disk is tried once a second, not per file
  if (whole_saves_ == 0 || journal.entries.size() >= 2 * whole_entries_) {
    if (Status saved = save_whole(journal); !saved) warn(saved);
  } else if (pending_) {
    (void)fs_.fsync(pending_.get());
  }
}

Result<std::optional<std::filesystem::path>> JournalCheckpoint::finish(const SessionJournal& journal) {
  if (journal.entries.empty() && whole_saves_ == 0) return std::optional<std::filesystem::path>();
  auto saved = save_session_journal(sessions_dir_, journal, fs_);
  if (!saved) return fail(std::move(saved.error()));
  ++whole_saves_;
  pending_.reset();
  (void)fs_.unlink(pending_journal_path(sessions_dir_, journal.meta.id));
  return std::optional<std::filesystem::path>(std::move(*saved));
}

std::size_t recover_interrupted_journals(const std::filesystem::path& sessions_dir, FileSystem& fs) {
  std::size_t recovered = 0;
  auto names = fs.list_dir(sessions_dir);
  if (!names) return 0;
  for (const std::string& name : *names) {
    if (!name.ends_with(kPendingJournalExtension) || name.size() == kPendingJournalExtension.size()) continue;
    const std::string id = name.substr(0, name.size() - kPendingJournalExtension.size());
    const std::filesystem::path log_path = sessions_dir / name;
    auto warn = [&](const AppError& error) {
      log::warn(kTarget, "pending journal not recovered",
                {log::field("path", log_path.string()), log::field("error", format_app_error(error))});
    };
    // A log whose writer lives is locked; a brand-new one may not be yet, but
    // it is still empty.
    auto held = fs.open(log_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (!held || ::flock(held->get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Capped as a journal is: a log beyond that could not be folded into a
    // readable journal anyway, so it is left as it is, unread.
    auto text = read_file_bytes_capped(log_path, kMaxJournalFileBytes, fs);
    if (text && text->empty()) continue;
    if (!text) {
      warn(text.error());
      continue;
    }
    std::optional<SessionJournal> base;
    if (auto loaded = load_session_journal(sessions_dir, id, fs)) {
      base = std::move(*loaded);
    } else if (!loaded.error().is<errors::SessionNotFound>()) {
      warn(loaded.error());
      continue;
    }
    auto folded = fold_pending(std::move(base), *text);
    if (folded && !folded->entries.empty()) {
      if (auto saved = save_session_journal(sessions_dir, *folded, fs); !saved) {
        warn(saved.error());
        continue;
      }
      log::info(kTarget, "interrupted session journal recovered",
                {log::field("session", folded->meta.id), log::field("entries", folded->entries.size())});
      ++recovered;
    }
    (void)fs.unlink(log_path);
  }
  return recovered;
}

}  // namespace ordanex
