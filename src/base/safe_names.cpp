#include "base/safe_names.hpp"

#include <array>

#include "base/text.hpp"

namespace ordanex {
namespace {

bool is_forbidden_char(unsigned char c) {
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|': return true;
    default: return c < 0x20;
  }
}

bool is_reserved_device_name(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  if (name.size() > 4) return false;  // cheap exit before case mapping
  const std::string lower = to_lower(name);
  for (std::string_view reserved : kPlain) {
    if (lower == reserved) return true;
  }
  if (lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt"))) {
    return lower[3] >= '1' && lower[3] <= '9';
  }
  return false;
}

}  // namespace

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string sanitize_name(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (is_forbidden_char(static_cast<unsigned char>(c))) c = '_';
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  out.erase(0, out.size() - trim_start(out).size());
  if (out.empty()) return "Unnamed";
  if (is_reserved_device_name(out)) out.push_back('_');
  return out;
}

std::string sanitize_folder_name(std::string_view text) {
  std::string name = sanitize_name(text);
  // A second pass only removes characters, or gives a name of a few bytes.
  if (name.size() > kMaxFileNameBytes) name = sanitize_name(utf8_prefix(name, kMaxFileNameBytes));
  return name;
}

bool is_sanitized_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (is_forbidden_char(static_cast<unsigned char>(c))) return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  // An ASCII first character other than the blank is no white space: the
  // others (tab, line breaks) are below U+0020 and were refused above.
  const auto first = static_cast<unsigned char>(name.front());
  const bool leading_space = first >= 0x80 ? trim_start(name).size() != name.size() : first == ' ';
  return !leading_space && !is_reserved_device_name(name);
}

}  // namespace ordanex
