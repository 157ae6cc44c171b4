/*
 * Reads two hints from a file name alone. One is a stem that equals an entry of a fixed list of
 * project documentation names after lower-casing. The other is a season/episode marker anywhere in
 * a name that is already lower-cased. Both are pure scans with no shared state.
 */
#include "classifier/name_patterns.hpp"

#include <string>

#include "base/text.hpp"

namespace ordanex {
namespace {

// Compared whole against the lower-cased stem, so each entry must be lower case and carry no
// extension.
constexpr std::string_view kProjectDocStems[] = {
    "api",          "spec",          "todo",          "guide",           "readme",       "read_me",
    "license",      "licence",       "install",       "roadmap",         "authors",      "security",
    "changelog",    "change_log",    "contributing",  "architecture",    "installation", "contributors",
    "releasenotes", "release_notes", "specification", "code_of_conduct",
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits from `at` on; where they end.
std::size_t skip_digits(std::string_view text, std::size_t at) {
  while (at < text.size() && is_digit(text[at])) ++at;
  return at;
}

// Matches s, one or more digits, e, one or more digits, starting at at. The bounds check before
// text[season_end] makes a name ending in "s01" fail instead of reading past its end.
bool season_episode_at(std::string_view text, std::size_t at) {
  if (text[at] != 's') return false;
  const std::size_t season_end = skip_digits(text, at + 1);
  if (season_end == at + 1 || season_end >= text.size() || text[season_end] != 'e') return false;
  return skip_digits(text, season_end + 1) > season_end + 1;
}

// The size check comes first, so text[at + 2] is never read out of range. "1920x1080" also
// matches, because no word boundary is checked.
bool cross_at(std::string_view text, std::size_t at) {
  return at + 2 < text.size() && is_digit(text[at]) && text[at + 1] == 'x' && is_digit(text[at + 2]);
}

}  // namespace

bool is_project_doc_name(std::string_view name) {
  const std::string lower = to_lower(name);
  const std::size_t dot = lower.rfind('.');
  // A dot at index 0 keeps the whole name as the stem. So ".readme" stays ".readme" and fails,
  // while "readme." gives "readme" and matches.
  const std::string_view stem =
      dot == std::string::npos || dot == 0 ? std::string_view(lower) : std::string_view(lower).substr(0, dot);
  for (std::string_view known : kProjectDocStems) {
    if (known == stem) return true;
  }
  return false;
}

bool has_tv_episode_pattern(std::string_view normalized_name) {
  for (std::size_t at = 0; at < normalized_name.size(); ++at) {
    if (season_episode_at(normalized_name, at) || cross_at(normalized_name, at)) return true;
  }
  return false;
}

}  // namespace ordanex
