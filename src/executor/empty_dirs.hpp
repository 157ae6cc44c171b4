#pragma once
// Removal of the folders a run leaves empty, and the preview of it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "state/app_state.hpp"

namespace ordanex {

// Removes the empty folders of the tree below `folder`, innermost first,
// `folder` itself included, and returns how many went. Never follows a
// symbolic link, removes only with rmdir (never a file), and leaves every
// folder that lies in one of `protected_dirs` (and everything inside it)
// alone. Never fails: a folder that cannot be read or removed counts 0.
std::uint64_t remove_empty_dirs(const std::filesystem::path& folder,
                                const std::vector<std::filesystem::path>& protected_dirs,
                                FileSystem& fs = real_file_system());

// The display texts of the folders expected to end up empty when the current
// plan is applied, sorted by bytes. Fails only with NoActivePlan.
Result<std::vector<std::string>> preview_empty_dirs(const AppState& state, FileSystem& fs = real_file_system());

}  // namespace ordanex
