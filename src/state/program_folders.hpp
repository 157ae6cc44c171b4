#pragma once
// The folders no run may reach, as one run sees them.

#include "fs/file_system.hpp"
#include "fs/own_folders.hpp"
#include "settings/app_settings.hpp"
#include "state/app_state.hpp"

namespace ordanex {

// The program's own folders (own_folders as set at the start, which holds
// the state folder, and always the configuration, data and log folders of
// `state.paths`), and the
// vault folder `settings` names (which takes files), each looked up now: a
// folder the page engine makes later counts from the next run on. A few
// stats; call once per run, on its worker.
OwnFolders program_folders(const AppState& state, const AppSettings& settings, FileSystem& fs = real_file_system());

}  // namespace ordanex
