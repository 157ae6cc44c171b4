#include "planner/path_prefix.hpp"

#include "base/text.hpp"

namespace ordanex {

std::string normalized_path_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (text.starts_with('/')) out.push_back('/');
  std::size_t pos = 0;
  bool first = true;
  while (pos <= text.size()) {
    std::size_t end = text.find('/', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(pos, end - pos);
    // A leading "." stays: it marks a relative path, which must not look
    // like a folder that contains everything.
    if (!part.empty() && (part != "." || first)) {
      if (!out.empty() && out.back() != '/') out.push_back('/');
      out.append(part);
    }
    if (!part.empty()) first = false;
    pos = end + 1;
  }
  return out;
}

bool normalized_within(std::string_view path, std::string_view folder) {
  if (folder.empty()) return true;
  if (!path.starts_with(folder)) return false;
  return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

bool path_within(std::string_view path, std::string_view folder) {
  return normalized_within(normalized_path_text(path), normalized_path_text(folder));
}

std::optional<std::string> path_below(std::string_view path, std::string_view folder) {
  const std::string p = normalized_path_text(path);
  const std::string f = normalized_path_text(folder);
  if (!normalized_within(p, f)) return std::nullopt;
  std::string_view rest = std::string_view(p).substr(f.size());
  if (rest.starts_with('/')) rest.remove_prefix(1);
  return std::string(rest);
}

std::string join_path_text(std::string_view folder, std::string_view name) {
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out.append(folder);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

namespace {

// The last component that is neither empty nor "."; "" when there is none.
std::string_view last_component(std::string_view text) {
  while (!text.empty()) {
    const std::size_t slash = text.rfind('/');
    const std::string_view part = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (!part.empty() && part != ".") return part;
    if (slash == std::string_view::npos) break;
    text = text.substr(0, slash);
  }
  return {};
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool is_in_folder_ignoring_case(std::string_view file, std::string_view folder) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string_view::npos) return false;
  // "/x" lies in "/"; "a/b/x" in "a/b".
  const std::string_view parent = slash == 0 ? file.substr(0, 1) : file.substr(0, slash);
  // Most files are not in place, and their folder's last name already
  // differs: decided without lower-casing whole paths. Only ASCII names
  // can be compared this way, since Unicode lower case can depend on the
  // neighbouring letters.
  const std::string_view a = last_component(parent), b = last_component(folder);
  if (!a.empty() && !b.empty() && is_ascii(a) && is_ascii(b) && !ascii_equal_ignoring_case(a, b)) return false;
  return normalized_path_text(to_lower(parent)) == normalized_path_text(to_lower(folder));
}

}  // namespace ordanex
