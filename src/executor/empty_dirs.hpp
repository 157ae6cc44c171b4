#pragma once
// Removal of the folders a run leaves empty, and the preview of it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "fs/own_folders.hpp"
#include "state/app_state.hpp"
#include "storage/session_journal.hpp"

namespace ordanex {

// Removes the empty folders of the tree below `folder`, innermost first,
// `folder` itself included, and returns how many went: every folder that
// holds nothing once its subfolders were handled, whether or not a run
// emptied it. Never follows a symbolic link (a link to a folder is neither
// entered nor removed, and keeps its folder from being empty; so is a
// `folder` that is a link), removes only with rmdir (never a file), and
// leaves every folder that lies in one of `protected_dirs` (the folder
// itself and everything inside it) alone. Paths are compared by whole
// components, letter case exact, repeated "/" and inner "." ignored; an
// empty protected path protects everything. The folders of `own_folders`
// (when given) are known by identity, however the walk spells them, and
// left alone with everything inside them. Each folder removed is
// appended to `removed` (when given) with its permission bits, in the
// order of removal, so an undo can make it again. `about_to_remove` (when
// given) is called with each folder and its permission bits just before
// its rmdir, so the caller can record it first; false keeps that folder
// and ends the walk (nothing more is removed). Never fails and writes no
// log line: a folder that cannot be read or removed counts 0 and the rest
// of the tree is still handled. Touches no shared state.
using RemovalHook = std::function<bool(const RemovedDir&)>;
std::uint64_t remove_empty_dirs(const std::filesystem::path& folder,
                                const std::vector<std::filesystem::path>& protected_dirs,
                                FileSystem& fs = real_file_system(), std::vector<RemovedDir>* removed = nullptr,
                                const RemovalHook& about_to_remove = nullptr, const OwnFolders* own_folders = nullptr);

// The display texts of the folders expected to end up empty when the current
// plan is applied, sorted by bytes; changes nothing. Only with the move
// operation: the ancestors of the included items' sources that lie in a
// root of the plan and not in its (first) output root, and that hold no file
// directly which stays once the included files moved (compared in lower
// case; subfolders are not looked into, so a folder whose remaining file
// lies deeper is still predicted). A root that cannot be walked whole
// counts as holding no remaining file; a candidate that cannot be listed is
// predicted. Fails only with NoActivePlan; writes no log line. Holds the
// plan lock and the settings lock only to copy, one at a time.
Result<std::vector<std::string>> preview_empty_dirs(const AppState& state, FileSystem& fs = real_file_system());

}  // namespace ordanex
