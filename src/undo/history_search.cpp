#include "undo/history_search.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "base/json_writer.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "fs/file_identity.hpp"
#include "fs/read_file.hpp"
#include "storage/session_files.hpp"
#include "storage/session_journal.hpp"

namespace ordanex {
namespace {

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

char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text`, fully lower-cased, contains `needle` (lower case, not
// empty). An ASCII text is compared in place, letter case folded, as its
// full lower case is the ASCII one and holds no byte beyond ASCII; any other
// is lower-cased into `scratch` first.
bool lowered_contains(std::string_view text, std::string_view needle, bool needle_is_ascii, std::string& scratch) {
  if (!is_ascii(text)) {
    lower_into(text, scratch);
    return scratch.find(needle) != std::string::npos;
  }
  if (!needle_is_ascii || needle.size() > text.size()) return false;
  const std::size_t last = text.size() - needle.size();
  for (std::size_t at = 0; at <= last; ++at) {
    if (fold_ascii(text[at]) != needle[0]) continue;
    std::size_t i = 1;
    while (i < needle.size() && fold_ascii(text[at + i]) == needle[i]) ++i;
    if (i == needle.size()) return true;
  }
  return false;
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

// What one pass over a file's bytes tells.
struct RawBytes {
  bool ascii = true;       // no byte beyond ASCII: valid UTF-8 without a closer look
  bool backslash = false;  // holds a backslash, so its strings may use escapes
};

RawBytes look_at(std::string_view raw) {
  const auto* in = reinterpret_cast<const unsigned char*>(raw.data());
  unsigned char high = 0;
  unsigned char backslash = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {  // a plain loop: vector code
    high |= static_cast<unsigned char>(in[i] & 0x80);
    backslash |= static_cast<unsigned char>(in[i] == '\\' ? 1 : 0);
  }
  return RawBytes{high == 0, backslash != 0};
}

// Whether the bytes of a journal file may hold an entry whose source or
// destination path, lower-cased as the search does, contains `needle`
// (already lower case). False only when that is impossible, which is
// provable for a file that is pure ASCII and holds no backslash:
// - with no backslash there is no escape, so every string of the document
//   is exactly the bytes between its quotes: each path appears in the file
//   as it is, and is ASCII;
// - an ASCII path is lower-cased byte by byte, A-Z to a-z (lower_into; the
//   full Unicode lower case of ASCII text is the same), so a path holding
//   the needle shows it in the file with some letters perhaps upper case,
//   and an ASCII case-insensitive search of the file finds it. A needle
//   with a byte beyond ASCII can match no ASCII path and is not found
//   either; one with a quote or a backslash cannot occur in such a file's
//   paths at all.
// Any other file may hold a hit the bytes do not show: non-ASCII letters
// can lower-case to ASCII (the Kelvin sign to "k"), and escapes ("\u004B",
// "\/", "\"") stand for other text. Such a file is searched entry by
// entry. A match outside the paths (keys, other fields) only costs that
// search too. `scratch` is reused between calls.
bool may_hold_needle(std::string_view raw, const RawBytes& bytes, std::string_view needle, std::string& scratch) {
  if (!bytes.ascii || bytes.backslash) return true;
  scratch.resize(raw.size());
  const auto* in = reinterpret_cast<const unsigned char*>(raw.data());
  auto* out = reinterpret_cast<unsigned char*>(scratch.data());
  for (std::size_t i = 0; i < raw.size(); ++i) {  // a plain loop: vector code
    const unsigned char c = in[i];
    out[i] = static_cast<unsigned char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 'a' - 'A' : 0));
  }
  return std::string_view(scratch).find(needle) != std::string_view::npos;
}

inline constexpr std::size_t kKeptScratchBytes = std::size_t{8} << 20;

// One ".json" file of the sessions folder as this search found it.
struct FoundJournal {
  std::filesystem::path path;
  std::optional<FileIdentity> identity;           // none: the file could not be examined
  std::shared_ptr<const SessionJournal> journal;  // null: it does not hold a readable journal
  bool may_hit = true;                            // false: its bytes prove no entry matches
};

// Reads and parses the file of `found` when the cache does not hold it
// unchanged; a file read now is also tried against the needle by its
// bytes, as that costs a fraction of the parse.
void examine(FoundJournal& found, std::string_view needle, const JournalCache& cache, FileSystem& fs,
             std::string& scratch) {
  auto info = fs.stat(found.path);
  if (!info) return;
  found.identity = identity_of(*info);
  auto cached = cache.files.find(found.path);
  if (cached != cache.files.end() && cached->second.identity == *found.identity) {
    found.journal = cached->second.journal;
    return;
  }
  // Capped: a damaged or sparse file must not exhaust memory. Text only:
  // bytes that are not UTF-8 make the file unreadable; an ASCII file needs
  // no closer look.
  auto text = read_file_bytes_capped(found.path, kMaxJournalFileBytes, fs);
  if (!text) return;
  const RawBytes bytes = look_at(*text);
  if (!bytes.ascii && !is_valid_utf8(*text)) return;
  auto journal = parse_session_journal(*text);
  if (!journal) return;
  found.journal = std::make_shared<const SessionJournal>(std::move(*journal));
  found.may_hit = may_hold_needle(*text, bytes, needle, scratch);
}

// Every readable journal of `sessions_dir`, newest createdAt first (equal
// stamps in the folder's order), read through the cache, which is left
// holding exactly the folder's journal files. The files not in the cache
// are read and parsed on several threads; the result does not depend on
// how many. A "json" file that cannot be read or parsed is skipped with
// WARN "skipping unreadable session" {path}, as the session list does, in
// the folder's order. Call with the cache locked.
std::vector<FoundJournal> current_journals(const std::filesystem::path& sessions_dir, std::string_view needle,
                                           JournalCache& cache, FileSystem& fs) {
  std::vector<FoundJournal> found;
  if (auto names = fs.list_dir(sessions_dir)) {
    for (const std::string& name : *names) {
      std::filesystem::path path = sessions_dir / name;
      if (path.extension() == ".json") found.push_back(FoundJournal{std::move(path), std::nullopt, nullptr, true});
    }
  }
  // Isolated: while waiting for its pieces this thread runs no unrelated
  // task, which might call in here again and block on the cache's lock.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, found.size(), 1),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        // Kept per thread: a fresh buffer per file costs page faults.
                        thread_local std::string scratch;
                        for (std::size_t i = range.begin(); i != range.end(); ++i) {
                          examine(found[i], needle, cache, fs, scratch);
                        }
                        // Kept only as large as a usual journal.
                        if (scratch.capacity() > kKeptScratchBytes) std::string().swap(scratch);
                      });
  });

  std::map<std::filesystem::path, CachedJournal> seen;
  std::vector<FoundJournal> journals;
  for (FoundJournal& one : found) {
    if (one.identity) seen[one.path] = CachedJournal{*one.identity, one.journal};
    if (!one.journal) {
      log::warn("quorvane_lib::storage", "skipping unreadable session",
                {log::field("path", decode_utf8_lossy(one.path.native()))});
      continue;
    }
    journals.push_back(std::move(one));
  }
  cache.files = std::move(seen);
  std::stable_sort(journals.begin(), journals.end(), [](const FoundJournal& a, const FoundJournal& b) {
    return a.journal->meta.created_at > b.journal->meta.created_at;
  });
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
  const bool needle_is_ascii = is_ascii(needle);

  JournalCache& cache = journal_cache();
  std::lock_guard lock(cache.mutex);
  std::string lowered;
  for (const FoundJournal& found : current_journals(sessions_dir, needle, cache, fs)) {
    if (hits.size() >= max_hits) break;
    if (!found.may_hit) continue;
    const SessionJournal* journal = found.journal.get();
    for (const JournalEntry& entry : journal->entries) {
      if (!lowered_contains(entry.source_path, needle, needle_is_ascii, lowered) &&
          !lowered_contains(entry.destination_path, needle, needle_is_ascii, lowered)) {
        continue;
      }
      // A file an undo brought back while its session stays undoable (a
      // sealed file of it did not come back yet) is restored too.
      const bool restored = journal->meta.reverted || entry.undone == UndoneState::kRestored;
      hits.push_back(HistoryHit{journal->meta.id, journal->meta.created_at, entry.source_path,
                                entry.destination_path, restored, history_file_name(entry.source_path)});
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
