#pragma once
// Whole-component comparisons of path texts, as the planner places files:
// is a path inside a folder, what lies below it, are two folders the same.
// Works on the texts alone, never asks the file system. Empty components
// (doubled or trailing "/") and "." components after the first are
// ignored, so "/data/" and "/data" name the same folder; ".." is compared
// as written, never resolved. Pure; thread-safe.

#include <optional>
#include <string>
#include <string_view>

namespace ordanex {

// `text` with empty and inner "." components dropped: "/a//b/./c/" gives
// "/a/b/c", "./x/" gives "./x", "/" stays "/".
std::string normalized_path_text(std::string_view text);

// True when `path` starts with every component of `folder`, `folder` itself
// included ("/a/b" is within "/a" and within "/a/"; "/ab" is not within
// "/a"). Both texts must already be normalized_path_text.
bool normalized_within(std::string_view path, std::string_view folder);

// The same for texts that are not normalised yet.
bool path_within(std::string_view path, std::string_view folder);

// The components of `path` after those of `folder`, joined with "/", or
// none when `path` is not within `folder`; "" when the two are the same.
std::optional<std::string> path_below(std::string_view path, std::string_view folder);

// `folder` and `name` joined with one "/" (none added after a trailing "/").
std::string join_path_text(std::string_view folder, std::string_view name);

// True when the parent folder of `file` and `folder` are the same folder,
// compared in full Unicode lower case. A path without a parent ("a.txt")
// is in no folder.
bool is_in_folder_ignoring_case(std::string_view file, std::string_view folder);

}  // namespace ordanex
