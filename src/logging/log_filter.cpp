/*
 * Parses comma-separated directives into a list of target/level pairs, sorted so that the longest
 * target comes first. enabled walks that list, and the first directive whose target is a prefix of
 * the event's target decides. Helper functions compare ASCII words without regard to case, turn a
 * level word into a nested optional, and check target characters. filter_from_variable and
 * filter_from_environment fall back to the default filter whenever input is missing or invalid.
 */
#include "logging/log_filter.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/text.hpp"

namespace ordanex::logging {
namespace {

// Only ASCII letters are folded; any other byte must match exactly.
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The most verbose level a level word lets through: nullopt inside for "off",
// an empty outer optional for a word that is no level.
std::optional<std::optional<log::Level>> parse_level(std::string_view word) {
  using L = log::Level;
  struct Name {
    std::string_view name, digit;
    std::optional<L> level;
  };
  static constexpr Name kNames[] = {
      {"off", "0", std::nullopt}, {"error", "1", L::kError}, {"warn", "2", L::kWarn},
      {"info", "3", L::kInfo},    {"debug", "4", L::kDebug}, {"trace", "5", L::kTrace},
  };
  // The digit must match exactly while the name ignores case, so "2", "warn" and "WARN" all give
  // kWarn.
  for (const auto& n : kNames)
    if (word == n.digit || equals_ascii_ignoring_case(word, n.name)) return n.level;
  return std::nullopt;
}

// ASCII must be a letter or digit. A non-ASCII code point passes only if is_alphanumeric accepts
// it and it is not U+FFFD.
bool is_target_text(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_code_point(text, pos);
    if (c == U'_' || c == U':' || c == U'-') continue;
    if (c < 0x80 ? !((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'))
                 : (c == 0xFFFD || !is_alphanumeric(c)))
      return false;
  }
  return true;
}

}  // namespace

std::optional<LogFilter> LogFilter::parse(std::string_view directives) {
  LogFilter filter;
  std::size_t start = 0;
  // The `<=` visits the text after the last comma. For "a,", "a" is read, then the empty piece at
  // start 2; start then becomes 3 and the loop ends.
  while (start <= directives.size()) {
    std::size_t comma = directives.find(',', start);
    if (comma == std::string_view::npos) comma = directives.size();
    const std::string_view text = trim(directives.substr(start, comma - start));
    start = comma + 1;
    if (text.empty()) continue;

    Directive directive;
    // A level word is always taken as a bare level, so "debug" alone can never name a target.
    if (auto level = parse_level(text)) {
      directive.most_verbose = *level;
    } else {
      const std::size_t eq = text.find('=');
      // Without '=', the whole text is the target. "=debug" gives an empty target, which
      // is_target_text rejects.
      const std::string_view target = text.substr(0, eq);
      if (!is_target_text(target)) return std::nullopt;
      directive.target = std::string(target);
      directive.most_verbose = log::Level::kTrace;
      // For "other=", eq + 1 equals the size, so the level stays kTrace.
      if (eq != std::string_view::npos && eq + 1 < text.size()) {
        // In "a=debug=info", the text "debug=info" is no level word, so the whole list is
        // rejected.
        auto target_level = parse_level(text.substr(eq + 1));
        if (!target_level) return std::nullopt;
        directive.most_verbose = *target_level;
      }
    }
    // A later directive for the same target replaces the earlier one.
    std::erase_if(filter.directives_, [&](const Directive& d) { return d.target == directive.target; });
    filter.directives_.push_back(std::move(directive));
  }
  // Bare levels, whose targets are empty, sort last. Two different targets of equal length cannot
  // both be prefixes of one event target, so their relative order does not matter.
  std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return filter;
}

LogFilter LogFilter::default_filter() { return *parse(kDefaultLogFilter); }

bool LogFilter::enabled(log::Level level, std::string_view target) const {
  for (const auto& d : directives_) {
    if (!target.starts_with(d.target)) continue;
    // The first match decides even when it drops the event; "off" drops every level.
    return d.most_verbose && level >= *d.most_verbose;
  }
  // No directive matched, so the event is dropped.
  return false;
}

LogFilter filter_from_variable(const char* value) {
  // Invalid UTF-8 is rejected here, before parsing.
  if (value == nullptr || !is_valid_utf8(value)) return LogFilter::default_filter();
  if (auto parsed = LogFilter::parse(value)) return std::move(*parsed);
  return LogFilter::default_filter();
}

LogFilter filter_from_environment() { return filter_from_variable(std::getenv(kLogFilterVariable)); }

}  // namespace ordanex::logging
