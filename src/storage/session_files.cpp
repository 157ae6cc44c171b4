#include "storage/session_files.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "base/log.hpp"
#include "base/text.hpp"
#include "fs/atomic_write.hpp"
#include "fs/read_file.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kTarget = "quorvane_lib::storage";

// The journal files in `sessions_dir`, in its listing order: names with the
// extension "json" exactly. None when it cannot be listed.
std::vector<std::filesystem::path> journal_files(const std::filesystem::path& sessions_dir, FileSystem& fs) {
  std::vector<std::filesystem::path> files;
  auto names = fs.list_dir(sessions_dir);
  if (!names) return files;
  for (const std::string& name : *names) {
    std::filesystem::path path = sessions_dir / name;
    if (path.extension() == ".json") files.push_back(std::move(path));
  }
  return files;
}

// The whole journal in `file`, read at once at the size it was opened with
// (a journal that grew since is read to its end, within the cap).
Result<std::string> read_whole_journal(const ReadOnlyFile& file, FileSystem& fs) {
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(file.info.st_size, 0));
  if (size < kMaxJournalFileBytes) {
    auto text = read_range(file, 0, static_cast<std::size_t>(size) + 1, fs);
    if (!text || text->size() <= size) return text;
  }
  return read_open_file_capped(file, kMaxJournalFileBytes, fs);
}

}  // namespace

Result<std::filesystem::path> session_journal_path(const std::filesystem::path& sessions_dir, std::string_view id) {
  if (!is_safe_session_id(id)) return fail(errors::SessionNotFound{std::string(id)});
  return sessions_dir / (std::string(id) + ".json");
}

Result<std::filesystem::path> save_session_journal(const std::filesystem::path& sessions_dir,
                                                   const SessionJournal& journal, FileSystem& fs) {
  auto path = session_journal_path(sessions_dir, journal.meta.id);
  if (!path) return path;
  if (auto saved = save_session_journal_file(*path, journal, fs); !saved) return fail(saved.error());
  return path;
}

Status save_session_journal_file(const std::filesystem::path& path, const SessionJournal& journal, FileSystem& fs) {
  if (auto written = write_file_atomic(path, serialize_session_journal(journal), fs); !written) {
    return fail(written.error());
  }
  log::info(kTarget, "session journal saved",
            {log::field("session", journal.meta.id), log::field("path", decode_utf8_lossy(path.native()))});
  return {};
}

std::filesystem::path pending_journal_path(const std::filesystem::path& sessions_dir, std::string_view id) {
  return sessions_dir / (std::string(id) + std::string(kPendingJournalExtension));
}

Result<SessionJournal> load_session_journal(const std::filesystem::path& sessions_dir, std::string_view id,
                                            FileSystem& fs) {
  auto path = session_journal_path(sessions_dir, id);
  if (!path) return fail(path.error());
  if (!fs.stat(*path)) return fail(errors::SessionNotFound{std::string(id)});
  return load_session_journal_file(*path, fs);
}

Result<SessionJournal> load_session_journal_file(const std::filesystem::path& path, FileSystem& fs) {
  auto text = read_file_text_capped(path, kMaxJournalFileBytes, fs);
  if (!text) return fail(text.error());
  auto journal = parse_session_journal(*text);
  if (!journal) return fail(errors::Serialization{journal.error()});
  return std::move(*journal);
}

std::vector<SessionMeta> list_session_metas(const std::filesystem::path& sessions_dir, FileSystem& fs) {
  std::vector<SessionMeta> metas;
  for (const std::filesystem::path& path : journal_files(sessions_dir, fs)) {
    std::optional<SessionJournal> journal;
    if (auto text = read_file_text_capped(path, kMaxJournalFileBytes, fs)) {
      if (auto parsed = parse_session_journal(*text)) journal = std::move(*parsed);
    }
    if (!journal) {
      log::warn(kTarget, "skipping unreadable session", {log::field("path", decode_utf8_lossy(path.native()))});
      continue;
    }
    metas.push_back(std::move(journal->meta));
  }
  // The stamps are compared as texts, never parsed: a stamp that does not
  // parse still gets a stable place.
  std::stable_sort(metas.begin(), metas.end(),
                   [](const SessionMeta& a, const SessionMeta& b) { return a.created_at > b.created_at; });
  return metas;
}

std::vector<SessionJournal> load_session_journals_where(const std::filesystem::path& sessions_dir,
                                                        const std::function<bool(const SessionMeta&)>& wanted,
                                                        FileSystem& fs) {
  // A journal's meta comes first and is short: most journals are told by
  // their head alone.
  constexpr std::size_t kHeadBytes = 64 * 1024;
  std::vector<SessionJournal> journals;
  for (const std::filesystem::path& path : journal_files(sessions_dir, fs)) {
    auto file = open_regular_readonly(path, fs);
    if (!file) continue;
    auto text = read_at_most(*file, kHeadBytes, fs);
    if (!text) continue;
    bool whole = text->size() < kHeadBytes;
    auto meta = parse_session_journal_meta(*text);
    if (!meta && !whole) {  // a meta longer than the head
      text = read_whole_journal(*file, fs);
      if (!text) continue;
      whole = true;
      meta = parse_session_journal_meta(*text);
    }
    if (!meta || !wanted(*meta)) continue;
    if (!whole) text = read_whole_journal(*file, fs);
    // The reader takes only UTF-8 in strings and ASCII around them.
    if (!text) continue;
    if (auto journal = parse_session_journal(*text)) journals.push_back(std::move(*journal));
  }
  return journals;
}

}  // namespace ordanex
