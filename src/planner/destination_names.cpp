/*
 * Builds the file names a plan gives. plan_file_name sanitises a name or renames it by template,
 * shortens it so ".vault" still fits, and appends that suffix. numbered_name makes the collision
 * candidates. Shortening goes through fit_parts, which cuts the stem first so the extension and
 * any number survive, and cuts the whole only when those fixed parts leave no room.
 * append_numbered_name writes the same bytes straight into a buffer, falling back to numbered_name
 * only when a cut is needed.
 */
#include "planner/destination_names.hpp"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <array>

#include "base/text.hpp"
#include "planner/date_texts.hpp"

namespace ordanex {
namespace {

// Stem and extension of a file name: split at the last "." unless that dot
// is the first character.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A leading dot is no extension, so ".gitignore" stays whole as stem; the extension returned
  // here carries no dot.
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// `stem` + `middle` + `ext`, the stem shortened so that the whole fits in
// `max_bytes`; the whole cut instead where the rest leaves no stem room.
std::string fit_parts(std::string_view stem, std::string_view middle, std::string_view ext, std::size_t max_bytes) {
  const std::size_t fixed = middle.size() + ext.size();
  if (stem.size() + fixed <= max_bytes) return fmt::format("{}{}{}", stem, middle, ext);
  // Example: a 251-byte stem with " (2)" and ".txt" has 8 fixed bytes, so the stem is cut to 247
  // and the result is 255 bytes.
  if (fixed < max_bytes) return fmt::format("{}{}{}", utf8_prefix(stem, max_bytes - fixed), middle, ext);
  const std::string whole = fmt::format("{}{}", stem, ext);
  // Example: "a." plus 253 "e" numbered 2 has a 254-byte extension, so stem and extension together
  // are cut to 251 bytes and " (2)" still ends the name.
  if (middle.size() < max_bytes) return fmt::format("{}{}", utf8_prefix(whole, max_bytes - middle.size()), middle);
  return std::string(utf8_prefix(fmt::format("{}{}", whole, middle), max_bytes));
}

}  // namespace

std::string fit_file_name(std::string_view name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(utf8_prefix(name, max_bytes));
  // Here the extension keeps its dot, so fit_parts joins the parts with nothing in between.
  return fit_parts(name.substr(0, dot), {}, name.substr(dot), max_bytes);
}

std::string rename_by_template(std::string_view template_text, std::string_view file_name, const RenameTokens& tokens) {
  const auto [stem, ext] = split_extension(file_name);
  const std::string date = tokens.date ? day_text(*tokens.date) : "unknown-date";
  const std::string year = tokens.date ? year_text(*tokens.date) : "0000";
  const std::string size = std::to_string(tokens.size);
  // No token is a prefix of another, so the first match in this table is the only possible one.
  const std::array<std::pair<std::string_view, std::string_view>, 7> kTokens = {{
      {"{original}", stem},
      {"{ext}", ext},
      {"{date}", date},
      {"{year}", year},
      {"{category}", tokens.category_folder},
      {"{subcategory}", tokens.subcategory.value_or("General")},
      {"{size}", size},
  }};

  std::string result;
  result.reserve(template_text.size() + file_name.size());
  std::size_t pos = 0;
  // Only the template is scanned; values are appended and never re-read, so braces coming from the
  // file name or subcategory stay literal.
  while (pos < template_text.size()) {
    const std::size_t brace = template_text.find('{', pos);
    if (brace == std::string_view::npos) {
      result.append(template_text.substr(pos));
      break;
    }
    result.append(template_text.substr(pos, brace - pos));
    pos = brace;
    bool replaced = false;
    for (const auto& [token, value] : kTokens) {
      if (template_text.substr(pos).starts_with(token)) {
        result.append(value);
        pos += token.size();
        replaced = true;
        break;
      }
    }
    // An unknown brace is copied and the scan steps one byte, so text such as "nope}" is copied as
    // plain text on the next pass.
    if (!replaced) {
      result.push_back('{');
      ++pos;
    }
  }
  if (!ext.empty()) {
    const std::string suffix = fmt::format(".{}", ext);
    // The comparison is case-sensitive: "{original}.txt" on "a.TXT" gives "a.txt.TXT", while
    // "{year}-{original}" on "Photo.JPG" gets ".JPG" appended.
    if (!result.ends_with(suffix)) result.append(suffix);
  }
  return sanitize_name(result);
}

PlannedName plan_file_name(std::string_view file_name, std::optional<std::string_view> template_text,
                           const RenameTokens& tokens, bool encrypted) {
  PlannedName planned;
  constexpr std::string_view kVaultSuffix = ".vault";
  planned.name = template_text ? rename_by_template(*template_text, file_name, tokens) : sanitize_name(file_name);
  // Six bytes are held back for ".vault" so that appending it cannot push the name past
  // kMaxFileNameBytes.
  const std::size_t room = kMaxFileNameBytes - (encrypted ? kVaultSuffix.size() : 0);
  if (planned.name.size() > room) planned.name = fit_file_name(planned.name, room);
  if (encrypted) planned.name.append(kVaultSuffix);
  // The comparison is against the scanned name, so a sanitised or vault name counts as renamed
  // even without a template.
  if (planned.name != file_name) planned.renamed_file_name = planned.name;
  return planned;
}

bool keeps_scanned_name(std::string_view file_name) {
  return file_name.size() <= kMaxFileNameBytes && is_sanitized_name(file_name);
}

std::string numbered_name(std::string_view name, std::uint32_t n) {
  const std::string number = fmt::format(" ({})", n);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return fit_parts(name, number, {}, kMaxFileNameBytes);
  return fit_parts(name.substr(0, dot), number, name.substr(dot), kMaxFileNameBytes);
}

void append_numbered_name(std::string& out, std::string_view name, std::uint32_t n) {
  std::array<char, 16> number;  // " (4294967295)" at most
  const auto number_end = fmt::format_to(number.begin(), FMT_COMPILE(" ({})"), n);
  const std::string_view middle(number.data(), static_cast<std::size_t>(number_end - number.begin()));
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  const std::string_view stem = has_extension ? name.substr(0, dot) : name;
  const std::string_view ext = has_extension ? name.substr(dot) : std::string_view{};
  // Same split and length test as numbered_name, so the direct concatenation below gives exactly
  // its bytes.
  if (stem.size() + middle.size() + ext.size() > kMaxFileNameBytes) {
    out.append(numbered_name(name, n));  // a name at the length limit, shortened first
    return;
  }
  out.append(stem).append(middle).append(ext);
}

}  // namespace ordanex
