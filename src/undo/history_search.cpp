#include "undo/history_search.hpp"

#include <algorithm>

#include "base/json_writer.hpp"
#include "base/text.hpp"
#include "storage/session_files.hpp"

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

std::vector<HistoryHit> search_file_history(const std::filesystem::path& sessions_dir, std::string_view query,
                                            std::optional<std::uint64_t> limit, FileSystem& fs) {
  std::vector<HistoryHit> hits;
  std::string needle;
  lower_into(trim(query), needle);
  if (needle.empty()) return hits;
  const std::uint64_t max_hits = effective_history_limit(limit);

  std::string lowered;
  for (const SessionMeta& meta : list_session_metas(sessions_dir, fs)) {
    if (hits.size() >= max_hits) break;
    auto journal = load_session_journal(sessions_dir, meta.id, fs);
    if (!journal) continue;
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
