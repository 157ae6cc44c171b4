#pragma once
// File and folder names the program makes from other text (a setting, a
// camera model, a category): cleaned so they are usable as one name.
// The scanner uses the same cleaning to recognise the folders the planner
// made.

#include <cstddef>
#include <string>
#include <string_view>

namespace ordanex {

// The longest file name the file systems we write to hold, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// Makes `text` usable as one file or folder name, also on the file systems
// of other systems the files may be copied to: " * / : < > ? \ | and every
// character below U+0020 become "_"; trailing "." and " " are removed, then
// leading white space; an empty result becomes "Unnamed"; a reserved device
// name (con, prn, aux, nul, com1-9, lpt1-9, any letter case, whole name only)
// gets "_" appended. Never gives "", "." or "..". Pure; thread-safe.
std::string sanitize_name(std::string_view text);

// Makes `text` (a camera model, an artist, a rule's subcategory, a folder
// name from the settings) usable as one folder name: sanitize_name, and a
// result over kMaxFileNameBytes is cut there at a UTF-8 character boundary
// and sanitised once more (the cut may end in "." or a blank). Never longer
// than kMaxFileNameBytes. Pure; thread-safe.
std::string sanitize_folder_name(std::string_view text);

// True when sanitize_name gives `name` back unchanged, without making the
// cleaned copy. Pure.
bool is_sanitized_name(std::string_view name);

// The longest prefix of `text` of at most `max_bytes` bytes that ends on a
// UTF-8 character boundary. Pure.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace ordanex
