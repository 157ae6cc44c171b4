#include "undo/history_search.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "base/json_writer.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "fs/file_identity.hpp"
#include "fs/read_file.hpp"
#include "storage/session_files.hpp"
#include "storage/session_journal.hpp"

namespace ordanex {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Full Unicode lower case; ASCII text (nearly every path) skips ICU, as its
// full lower case is the ASCII one.
void lower_into(std::string_view text, std::string& out) {
  if (is_ascii(text)) {
    out.assign(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return;
  }
  out = to_lower(text);
}

}  // namespace

std::uint64_t effective_history_limit(std::optional<std::uint64_t> limit) {
  if (!limit) return kDefaultHistoryLimit;
  return std::clamp<std::uint64_t>(*limit, 1, kMaxHistoryLimit);
}

std::string history_file_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "/" || last == "..") return "file";
  // "a/." names the folder "a": its name is the component before.
  if (last == "." && slash != std::string_view::npos) return history_file_name(path.substr(0, slash));
  if (last == ".") return "file";
  return std::string(last);
}

namespace {

// The journals of the sessions folder as last read, each with the identity
// of its file (device, inode, size, modification time). A journal is saved
// by replacing its file in one rename, which gives it a new inode, so a
// journal whose identity is unchanged has unchanged content and is not read
// again: the search runs as the user types, over every journal each time.
struct CachedJournal {
  FileIdentity identity;
  std::shared_ptr<const SessionJournal> journal;  // null: the file does not hold a journal
};

struct JournalCache {
  std::mutex mutex;
  std::map<std::filesystem::path, CachedJournal> files;
};

JournalCache& journal_cache() {
  static JournalCache cache;
  return cache;
}

std::shared_ptr<const SessionJournal> read_journal(const std::filesystem::path& path, FileSystem& fs) {
  // Capped: a damaged or sparse file must not exhaust memory.
  auto text = read_file_text_capped(path, kMaxJournalFileBytes, fs);
  if (!text) return nullptr;
  auto journal = parse_session_journal(*text);
  if (!journal) return nullptr;
  return std::make_shared<const SessionJournal>(std::move(*journal));
}

// Every readable journal of `sessions_dir`, newest createdAt first (equal
// stamps in the folder's order), read through the cache, which is left
// holding exactly the folder's journal files. A "json" file that cannot be
// read or parsed is skipped with WARN "skipping unreadable session" {path},
// as the session list does. Call with the cache locked.
std::vector<std::shared_ptr<const SessionJournal>> current_journals(const std::filesystem::path& sessions_dir,
                                                                    JournalCache& cache, FileSystem& fs) {
  std::vector<std::shared_ptr<const SessionJournal>> journals;
  std::map<std::filesystem::path, CachedJournal> seen;
  if (auto names = fs.list_dir(sessions_dir)) {
    for (const std::string& name : *names) {
      const std::filesystem::path path = sessions_dir / name;
      if (path.extension() != ".json") continue;
      std::shared_ptr<const SessionJournal> journal;
      if (auto info = fs.stat(path)) {
        const FileIdentity identity = identity_of(*info);
        auto cached = cache.files.find(path);
        journal = cached != cache.files.end() && cached->second.identity == identity ? cached->second.journal
                                                                                      : read_journal(path, fs);
        seen[path] = CachedJournal{identity, journal};
      }
      if (!journal) {
        log::warn("quorvane_lib::storage", "skipping unreadable session",
                  {log::field("path", decode_utf8_lossy(path.native()))});
        continue;
      }
      journals.push_back(std::move(journal));
    }
  }
  cache.files = std::move(seen);
  std::stable_sort(journals.begin(), journals.end(),
                   [](const auto& a, const auto& b) { return a->meta.created_at > b->meta.created_at; });
  return journals;
}

}  // namespace

std::vector<HistoryHit> search_file_history(const std::filesystem::path& sessions_dir, std::string_view query,
                                            std::optional<std::uint64_t> limit, FileSystem& fs) {
  std::vector<HistoryHit> hits;
  std::string needle;
  lower_into(trim(query), needle);
  if (needle.empty()) return hits;
  const std::uint64_t max_hits = effective_history_limit(limit);

  JournalCache& cache = journal_cache();
  std::lock_guard lock(cache.mutex);
  std::string lowered;
  for (const auto& journal : current_journals(sessions_dir, cache, fs)) {
    if (hits.size() >= max_hits) break;
    for (const JournalEntry& entry : journal->entries) {
      lower_into(entry.source_path, lowered);
      bool hit = lowered.find(needle) != std::string::npos;
      if (!hit) {
        lower_into(entry.destination_path, lowered);
        hit = lowered.find(needle) != std::string::npos;
      }
      if (!hit) continue;
      hits.push_back(HistoryHit{journal->meta.id, journal->meta.created_at, entry.source_path,
                                entry.destination_path, journal->meta.reverted,
                                history_file_name(entry.source_path)});
      if (hits.size() >= max_hits) break;
    }
  }
  return hits;
}

std::string history_hits_json(const std::vector<HistoryHit>& hits) {
  std::string out;
  JsonWriter writer(out);
  writer.begin_array();
  for (const HistoryHit& hit : hits) {
    writer.begin_object();
    writer.key("sessionId").string(hit.session_id);
    writer.key("sessionCreatedAt").string(hit.session_created_at);
    writer.key("sourcePath").string(hit.source_path);
    writer.key("destinationPath").string(hit.destination_path);
    writer.key("reverted").boolean(hit.reverted);
    writer.key("fileName").string(hit.file_name);
    writer.end_object();
  }
  writer.end_array();
  return out;
}

}  // namespace ordanex
