#pragma once
// presets.json in the configuration folder.

#include <cstddef>
#include <filesystem>
#include <functional>

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "fs/file_system.hpp"
#include "storage/settings_preset.hpp"

namespace ordanex {

// The largest presets.json read; a larger one is handled as unreadable.
inline constexpr std::size_t kMaxPresetsFileBytes = 64 * 1024 * 1024;

// The store in `config_dir`/presets.json. Never fails and logs nothing: a
// file that is missing, unreadable, too large, not UTF-8 or not a valid
// store reads as an empty store (no presets, no active id). Thread-safe.
PresetStore load_presets(const std::filesystem::path& config_dir, FileSystem& fs = real_file_system());

// Replaces `config_dir`/presets.json with `store` in the pretty form, by
// atomic replace, holding the store lock of presets.json
// (fs/store_lock.hpp). A presets.json standing there that does not read as
// a valid store is first set aside (fs/set_aside.hpp: presets.invalid.json,
// or the first free numbered name; earlier ones are kept) with the WARN
// event "invalid presets file set aside" {path: where it went, error}, so
// the user's presets are never written over unseen; when that move fails,
// nothing is written and its error is given. Otherwise gives
// write_file_atomic's error. Logs nothing else. A caller that loads,
// changes and saves uses update_presets, so that concurrent changes (from
// another process too) are never lost; this call alone does not merge.
// Must not be called while holding the presets store lock.
Status save_presets(const std::filesystem::path& config_dir, const PresetStore& store,
                    FileSystem& fs = real_file_system());

// One load, change and save of presets.json under its store lock: reads the
// store (as load_presets), lets `change` edit it, and saves it as
// save_presets does. When `change` fails, nothing is written and its error
// is given. Gives the store as saved. `change` must not touch presets.json
// itself.
Result<PresetStore> update_presets(const std::filesystem::path& config_dir,
                                   const std::function<Status(PresetStore&)>& change,
                                   FileSystem& fs = real_file_system());

// Seeds the store with the three built-in presets when it holds none
// (missing, invalid or emptied file), keeping its active id; writes nothing
// when it holds at least one. One update under the store lock, so two
// processes starting at once seed it once. Gives save_presets' error.
Status ensure_builtin_presets(const std::filesystem::path& config_dir, FileSystem& fs = real_file_system(),
                              const Clock& clock = system_clock());

}  // namespace ordanex
