#include "storage/session_commands.hpp"

#include <cerrno>
#include <string>

#include "base/log.hpp"
#include "base/text.hpp"
#include "storage/session_files.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kTarget = "quorvane_lib::storage";

}  // namespace

std::vector<SessionMeta> list_sessions(const std::filesystem::path& sessions_dir, FileSystem& fs) {
  return list_session_metas(sessions_dir, fs);
}

Status delete_session(const std::filesystem::path& sessions_dir, std::string_view session_id, FileSystem& fs) {
  auto path = session_journal_path(sessions_dir, session_id);
  if (!path) return fail(path.error());
  if (!fs.stat(*path)) return fail(errors::SessionNotFound{std::string(session_id)});
  if (auto removed = fs.unlink(*path); !removed) return fail(error_from_errno(*path, removed.error()));
  // The log of transfers not yet folded into the journal goes too: left
  // behind, it would bring the deleted session back at the next start.
  const std::filesystem::path pending = pending_journal_path(sessions_dir, session_id);
  if (auto removed = fs.unlink(pending); !removed && removed.error() != ENOENT) {
    log::warn(kTarget, "failed to remove pending journal log",
              {log::field("path", decode_utf8_lossy(pending.native())),
               log::field("error", format_app_error(error_from_errno(pending, removed.error())))});
  }
  log::info(kTarget, "session deleted from history", {log::field("session", session_id)});
  return {};
}

}  // namespace ordanex
