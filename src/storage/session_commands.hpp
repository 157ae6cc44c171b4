#pragma once
// The bodies of the two history commands: listing the stored sessions and
// deleting one.

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "storage/session_journal.hpp"

namespace ordanex {

// The meta of every readable journal in `sessions_dir`, newest first, each
// exactly as read (list_session_metas). Never fails; the reply is
// session_metas_json of the result.
std::vector<SessionMeta> list_sessions(const std::filesystem::path& sessions_dir, FileSystem& fs = real_file_system());

// Removes the journal file of `session_id` from `sessions_dir`. An id that
// would name a file outside the folder ("../settings", "a/b") or that has no
// journal file gives SessionNotFound{session_id} and touches nothing; a
// failed removal gives the mapped io error (a folder named "{id}.json" is
// never removed) and leaves the file as it was. On success logs INFO
// "session deleted from history" {session}. Takes no busy claim: may run
// beside a long operation. Thread-safe.
Status delete_session(const std::filesystem::path& sessions_dir, std::string_view session_id,
                      FileSystem& fs = real_file_system());

}  // namespace ordanex
