#pragma once
// Session journal files: one "{id}.json" per session in the sessions folder.

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "storage/session_journal.hpp"

namespace ordanex {

// The largest journal file read: far above a run of a million files, and
// small enough that a damaged or sparse file cannot exhaust memory.
inline constexpr std::size_t kMaxJournalFileBytes = std::size_t{1} << 30;

// The file extension of a running session's log of transfers not yet in its
// journal, and that log's path: "{id}.pending" in the sessions folder.
inline constexpr std::string_view kPendingJournalExtension = ".pending";
std::filesystem::path pending_journal_path(const std::filesystem::path& sessions_dir, std::string_view id);

// `sessions_dir`/`id`.json. An id that is not safe (see above) comes from
// outside and would reach other files ("../settings"): it gives
// SessionNotFound{id}. Pure; touches no file.
Result<std::filesystem::path> session_journal_path(const std::filesystem::path& sessions_dir, std::string_view id);

// Writes `journal` in its pretty form to the path of its meta.id by atomic
// replace (through "{id}.tmp"; a journal of the same id is replaced; the
// folder is created, mode 0700, when missing; the file has mode 0600).
// Logs INFO "session journal saved" {session, path} and gives the path.
// Errors: SessionNotFound for an unsafe id (nothing written), else
// write_file_atomic's error unchanged (an earlier journal stays intact).
// Thread-safe.
Result<std::filesystem::path> save_session_journal(const std::filesystem::path& sessions_dir,
                                                   const SessionJournal& journal, FileSystem& fs = real_file_system());

// Reads the journal of `id`. Errors: SessionNotFound{id} for an unsafe id
// (no file is touched) or when the file's metadata cannot be read;
// PathNotFound, PermissionDenied or Io when reading fails (Io also for
// text that is not UTF-8); Serialization with the reader's error for a
// document that is not a journal. Thread-safe.
Result<SessionJournal> load_session_journal(const std::filesystem::path& sessions_dir, std::string_view id,
                                            FileSystem& fs = real_file_system());

// The journal file at `path` itself, for callers that already hold the
// path. Errors: PathNotFound, PermissionDenied or Io from reading (Io also
// for text that is not UTF-8); Serialization with the reader's error.
// Thread-safe.
Result<SessionJournal> load_session_journal_file(const std::filesystem::path& path,
                                                 FileSystem& fs = real_file_system());

// Writes `journal` in its pretty form to `path` by atomic replace, as
// save_session_journal does, whatever the id inside it; logs INFO "session
// journal saved" {session, path}. Errors: write_file_atomic's, unchanged.
// Thread-safe.
Status save_session_journal_file(const std::filesystem::path& path, const SessionJournal& journal,
                                 FileSystem& fs = real_file_system());

// The meta of every readable journal in `sessions_dir`, newest first by
// createdAt compared byte for byte; equal ones keep the folder's listing
// order. Only names with the extension "json" (exactly, lower case) count;
// others are skipped silently. A "json" entry that cannot be read or parsed
// is skipped with WARN "skipping unreadable session" {path}. A folder that
// cannot be listed gives an empty list without a log line. Never fails.
// Thread-safe; may overlap a save (a journal is replaced in one rename).
std::vector<SessionMeta> list_session_metas(const std::filesystem::path& sessions_dir,
                                            FileSystem& fs = real_file_system());

// The journals in `sessions_dir` whose meta `wanted` takes, in the folder's
// listing order: each journal's head is read for its meta, and only those
// taken are read whole. Journals that cannot be read or parsed are passed
// over without a log line. Never fails. Thread-safe as far as `wanted` is.
std::vector<SessionJournal> load_session_journals_where(const std::filesystem::path& sessions_dir,
                                                        const std::function<bool(const SessionMeta&)>& wanted,
                                                        FileSystem& fs = real_file_system());

}  // namespace ordanex
