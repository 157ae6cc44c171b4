#pragma once
// The names a plan gives files and folders: sanitising, the user's rename
// template, the ".vault" suffix, and the numbered names of collisions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/safe_names.hpp"
#include "base/time.hpp"

namespace ordanex {

// What the rename template's tokens stand for, for one file.
struct RenameTokens {
  std::optional<DateTimeFields> date;           // {date} "%Y-%m-%d" or "unknown-date"; {year} "%Y" or "0000"
  std::string_view category_folder;             // {category}: the category's folder name, not its id
  std::optional<std::string_view> subcategory;  // {subcategory}, "General" when none
  std::uint64_t size = 0;                       // {size}: bytes in decimal
};

// The template applied to `file_name`: {original} is the stem and {ext} the
// extension (split at the last "." unless that is the first character;
// the extension keeps its case), plus the tokens above; other text in
// braces stays. Every token is replaced in one pass over the template, so
// braces inside a file name or a subcategory are never expanded. When the
// name has an extension and the result does not end with "." and it, the
// extension is appended. The result passes through sanitize_name. Pure.
std::string rename_by_template(std::string_view template_text, std::string_view file_name, const RenameTokens& tokens);

// The file name of a planned item before collision handling: sanitised,
// renamed by the template when `template_text` is given (the caller passes
// it only when renaming is on and the template is not blank), shortened
// (fit_file_name) so that the whole, ".vault" included, fits in
// kMaxFileNameBytes, ".vault" appended when the item is stored encrypted.
struct PlannedName {
  std::string name;
  // `name` when it differs from the scanned name (exact comparison).
  std::optional<std::string> renamed_file_name;
};
PlannedName plan_file_name(std::string_view file_name, std::optional<std::string_view> template_text,
                           const RenameTokens& tokens, bool encrypted);

// True when plan_file_name gives `file_name` itself without a template and
// unencrypted: nothing to sanitise, short enough. Cheaper than making the
// name, which most scanned names need no change of. Pure.
bool keeps_scanned_name(std::string_view file_name);

// `name` cut to at most `max_bytes` bytes: the stem (split as
// rename_by_template splits it) is shortened at a UTF-8 character boundary
// and the extension kept; where the extension alone leaves no room, the
// whole name is cut instead. Valid UTF-8 stays valid. Unchanged when it
// fits. Pure.
std::string fit_file_name(std::string_view name, std::size_t max_bytes = kMaxFileNameBytes);

// The n-th candidate of a taken name: "report (2).pdf", "README (2)",
// ".gitignore (2)" (a leading dot alone is no extension). The stem is
// shortened (fit_file_name) so the whole stays within kMaxFileNameBytes,
// keeping the number and the extension. Pure.
std::string numbered_name(std::string_view name, std::uint32_t n);
// The same appended to `out`.
void append_numbered_name(std::string& out, std::string_view name, std::uint32_t n);

}  // namespace ordanex
