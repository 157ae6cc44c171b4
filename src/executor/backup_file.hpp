#pragma once
// Moving a file aside before an overwrite, and back when the overwrite fails.

#include <filesystem>
#include <functional>
#include <string>

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "fs/file_system.hpp"
#include "fs/noreplace_rename.hpp"

namespace ordanex {

// The backup name of the file `destination` at the local time `when`:
// its file name as display text (invalid UTF-8 as U+FFFD; "file" when the
// path has no file name) + ".replaced-" + "%Y%m%d%H%M%S"; `attempt` > 0
// appends "-{attempt}". The name is shortened (fit_file_name, keeping its
// extension) so the whole fits in kMaxFileNameBytes. Pure.
std::string backup_file_name(const std::filesystem::path& destination, const DateTimeFields& when, int attempt = 0);

// What every backup name of the file `destination` starts with: its name
// as backup_file_name keeps it, then ".replaced-" (a name shortened on a
// later attempt may be shorter still). Pure.
std::string backup_name_prefix(const std::filesystem::path& destination);

// Renames the file at `destination` to its backup name in the same folder,
// never replacing anything: a name already taken (two overwrites in one
// second) moves on to "-1", "-2", ... Each name is told to `announce`
// (when given) before the rename tries it; its failure is the result.
// Gives the backup's path. Errors name `destination` (error_from_errno).
// A name the rename claims is told to `claims` (rename_noreplace_os).
// Thread-safe.
Result<std::filesystem::path> move_aside_as_backup(
    const std::filesystem::path& destination, const Clock& clock, FileSystem& fs = real_file_system(),
    const std::function<Status(const std::filesystem::path& backup)>& announce = nullptr,
    ClaimWatch* claims = nullptr);

// Gives the backup its old name again after the transfer that was to take
// that name failed. Never replaces: when something stands at `destination`
// now, the backup keeps its backup name, and WARN "backup could not be
// restored" {backup, destination, error} says where it is. A name the
// rename claims is told to `claims`.
void restore_backup(const std::filesystem::path& backup, const std::filesystem::path& destination,
                    FileSystem& fs = real_file_system(), ClaimWatch* claims = nullptr);

}  // namespace ordanex
