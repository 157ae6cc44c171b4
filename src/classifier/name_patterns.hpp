#pragma once
// What a file's name alone tells about it.

#include <string_view>

namespace ordanex {

// True when the lower-cased stem of `name` (the part before its last dot; a
// name without a dot, or whose only dot is its first character, is its own
// stem) is one of the stems of project documentation: readme, license,
// changelog, contributing and the like, compared whole and exactly.
bool is_project_doc_name(std::string_view name);

// True when `normalized_name` (already lower-cased) holds "s", digits, "e",
// digits (s01e02) or a digit, "x", a digit (1x02), anywhere: no word
// boundary is needed. Pure.
bool has_tv_episode_pattern(std::string_view normalized_name);

}  // namespace ordanex
