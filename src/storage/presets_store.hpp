#pragma once
// presets.json in the configuration folder.

#include <filesystem>

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "fs/file_system.hpp"
#include "storage/settings_preset.hpp"

namespace ordanex {

// The store in `config_dir`/presets.json. Never fails and logs nothing: a
// file that is missing, unreadable, not UTF-8 or not a valid store reads as
// an empty store (no presets, no active id). Thread-safe.
PresetStore load_presets(const std::filesystem::path& config_dir, FileSystem& fs = real_file_system());

// Replaces `config_dir`/presets.json with `store` in the pretty form, by
// atomic replace (through presets.tmp). A presets.json standing there that
// does not read as a valid store is first moved to presets.invalid.json
// (replacing an older one) with the WARN event "invalid presets file set
// aside" {path, error}, so the user's presets are never written over
// unseen; when that move fails, nothing is written and its error is given.
// Otherwise gives write_file_atomic's error. Logs nothing else. Concurrent
// callers do not merge their changes: the last write wins.
Status save_presets(const std::filesystem::path& config_dir, const PresetStore& store,
                    FileSystem& fs = real_file_system());

// Seeds the store with the three built-in presets when it holds none
// (missing, invalid or emptied file), keeping its active id; writes nothing
// when it holds at least one. Gives save_presets' error.
Status ensure_builtin_presets(const std::filesystem::path& config_dir, FileSystem& fs = real_file_system(),
                              const Clock& clock = system_clock());

}  // namespace ordanex
