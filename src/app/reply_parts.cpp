#include "app/reply_parts.hpp"

#include <algorithm>
#include <utility>

namespace ordanex {
namespace {

// An array whose items go out in parts: where they lie in the text.
struct Cut {
  std::vector<std::string_view> path;  // the keys leading to it, as JSON strings
  std::size_t begin;                   // just after its "["
  std::size_t end;                     // at its "]"
  std::vector<std::pair<std::size_t, std::size_t>> items;
};

// Finds the byte ranges of array items in JSON text without building the
// value: no JSON library at hand hands out where a value lies in its text.
// The text is the core's own valid JSON; a text that is not ends the walk
// early with what was found.
class Scanner {
 public:
  Scanner(std::string_view text, std::size_t part_bytes) : text_(text), part_bytes_(part_bytes) {}

  std::vector<Cut> cuts() {
    std::vector<std::string_view> path;
    walk(skip_space(0), path, 0);
    return std::move(cuts_);
  }

 private:
  static constexpr int kDeepest = 64;  // objects deeper than this are not looked into

  std::size_t skip_space(std::size_t at) const {
    while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\n' || text_[at] == '\r' || text_[at] == '\t')) ++at;
    return at;
  }

  // `at` is on the opening quote; returns the place after the closing one.
  std::size_t skip_string(std::size_t at) const {
    ++at;
    while (true) {
      at = text_.find_first_of("\"\\", at);
      if (at == std::string_view::npos) return text_.size();
      if (text_[at] == '"') return at + 1;
      at += 2;  // an escaped character
    }
  }

  std::size_t skip_value(std::size_t at) const {
    if (at >= text_.size()) return text_.size();
    const char first = text_[at];
    if (first == '"') return skip_string(at);
    if (first != '{' && first != '[') {
      while (at < text_.size() && text_[at] != ',' && text_[at] != '}' && text_[at] != ']' && text_[at] != ' ' &&
             text_[at] != '\n' && text_[at] != '\r' && text_[at] != '\t')
        ++at;
      return at;
    }
    int depth = 0;
    while (at < text_.size()) {
      const char c = text_[at];
      if (c == '"') {
        at = skip_string(at);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return at + 1;
      ++at;
    }
    return at;
  }

  // Walks the value at `at` (objects member by member, arrays item by item)
  // and returns the place after it.
  std::size_t walk(std::size_t at, std::vector<std::string_view>& path, int depth) {
    if (at >= text_.size()) return at;
    if (text_[at] == '{' && depth < kDeepest) return walk_object(at, path, depth);
    if (text_[at] == '[') return walk_array(at, path);
    return skip_value(at);
  }

  std::size_t walk_object(std::size_t at, std::vector<std::string_view>& path, int depth) {
    at = skip_space(at + 1);
    while (at < text_.size() && text_[at] == '"') {
      const std::size_t key_end = skip_string(at);
      path.push_back(text_.substr(at, key_end - at));
      at = skip_space(key_end);
      if (at >= text_.size() || text_[at] != ':') return text_.size();
      at = walk(skip_space(at + 1), path, depth + 1);
      path.pop_back();
      at = skip_space(at);
      if (at < text_.size() && text_[at] == ',') at = skip_space(at + 1);
    }
    return at < text_.size() ? at + 1 : at;  // past the "}"
  }

  std::size_t walk_array(std::size_t at, const std::vector<std::string_view>& path) {
    Cut cut{path, at + 1, 0, {}};
    at = skip_space(at + 1);
    while (at < text_.size() && text_[at] != ']') {
      const std::size_t end = skip_value(at);
      cut.items.emplace_back(at, end);
      at = skip_space(end);
      if (at < text_.size() && text_[at] == ',') at = skip_space(at + 1);
    }
    cut.end = std::min(at, text_.size());
    if (cut.end - cut.begin > part_bytes_ && cut.items.size() > 1) cuts_.push_back(std::move(cut));
    return at < text_.size() ? at + 1 : at;  // past the "]"
  }

  std::string_view text_;
  std::size_t part_bytes_;
  std::vector<Cut> cuts_;
};

std::string path_text(const std::vector<std::string_view>& path) {
  std::string out = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += ',';
    out += path[i];
  }
  return out + "]";
}

}  // namespace

std::optional<SplitReply> split_reply(std::string_view value, std::size_t part_bytes) {
  if (value.size() <= part_bytes) return std::nullopt;
  std::vector<Cut> cuts = Scanner(value, part_bytes).cuts();
  if (cuts.empty()) return std::nullopt;
  SplitReply split;
  std::size_t copied = 0;
  for (const Cut& cut : cuts) {
    split.head.append(value.substr(copied, cut.begin - copied));
    copied = cut.end;
    const std::string at = path_text(cut.path);
    for (std::size_t first = 0; first < cut.items.size();) {
      std::size_t last = first;
      while (last + 1 < cut.items.size() && cut.items[last + 1].second - cut.items[first].first <= part_bytes) ++last;
      const std::size_t from = cut.items[first].first;
      const std::size_t to = cut.items[last].second;
      std::string part;
      part.reserve(at.size() + (to - from) + 24);
      part.append("{\"at\":").append(at).append(",\"items\":[").append(value.substr(from, to - from)).append("]}");
      split.parts.push_back(std::move(part));
      first = last + 1;
    }
  }
  split.head.append(value.substr(copied));
  return split;
}

std::uint64_t ReplyParts::keep(std::vector<std::string> parts) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  Kept kept{id, {}, parts.size(), 0};
  kept.parts.reserve(parts.size());
  for (std::string& part : parts) {
    kept.bytes += part.size();
    kept.parts.emplace_back(std::move(part));
  }
  bytes_ += kept.bytes;
  kept_.push_back(std::move(kept));
  while (bytes_ > kept_bytes_ && kept_.size() > 1) {
    bytes_ -= kept_.front().bytes;
    kept_.pop_front();
  }
  return id;
}

std::optional<std::string> ReplyParts::take(std::uint64_t reply, std::size_t index) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.id == reply; });
  if (it == kept_.end() || index >= it->parts.size() || !it->parts[index]) return std::nullopt;
  std::optional<std::string> part = std::exchange(it->parts[index], std::nullopt);
  it->bytes -= part->size();
  bytes_ -= part->size();
  if (--it->left == 0) kept_.erase(it);
  return part;
}

void ReplyParts::forget_all() {
  std::lock_guard lock(mutex_);
  kept_.clear();
  bytes_ = 0;
}

std::string parted_reply_envelope(std::string_view head, std::size_t parts, std::uint64_t reply) {
  std::string out = "{\"ok\":true,\"value\":";
  out.append(head);
  out.append(",\"parts\":").append(std::to_string(parts)).append(",\"reply\":").append(std::to_string(reply)).append("}");
  return out;
}

}  // namespace ordanex
