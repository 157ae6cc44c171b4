#pragma once
// Keeping a data file that could not be read, beside the new one.

#include <filesystem>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"

namespace ordanex {

// Moves the file at `path` out of the way before a new one is written there,
// so the user keeps what it held, and keeps every earlier one too: to
// "<stem>.invalid<ext>" ("settings.json" -> "settings.invalid.json"), or,
// when that is taken, to "<stem>.invalid.1<ext>", ".2", ... up to 99. Never
// replaces anything. Gives the name it moved the file to; fails with the
// rename's error (or Io{path, EEXIST} when every name is taken), and then
// the caller must not write over `path`. Logs nothing. Thread-safe.
Result<std::filesystem::path> set_aside_file(const std::filesystem::path& path, FileSystem& fs = real_file_system());

}  // namespace ordanex
