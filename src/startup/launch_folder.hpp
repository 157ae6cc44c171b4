#pragma once
// The folder a start names on its command line (a file manager's "open
// with", or a shortcut with a folder argument).

#include <functional>
#include <optional>
#include <span>
#include <string>

namespace ordanex {

// Whether `path` names an existing folder, links followed, a relative path
// taken against the current folder.
bool names_existing_folder(const std::string& path);

// The first argument, in order (the program's own path first), that does
// not begin with "-", is valid UTF-8 and passes `is_folder`, exactly as
// written (not made absolute, separators kept); none when no argument does.
// Options such as the automation flag are thereby skipped, and so is an
// option that happens to end in a folder path ("-/home"). An empty argument
// is tested like any other and never names a folder.
std::optional<std::string> find_launch_folder(std::span<const std::string> arguments,
                                              const std::function<bool(const std::string&)>& is_folder =
                                                  names_existing_folder);

}  // namespace ordanex
